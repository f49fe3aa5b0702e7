/*
 * Checks the display formatters with gtest parameter tables: durations, byte counts in English and
 * Estonian, strict internet date-time parsing, panel date text and the operating-system version
 * string. Each row's name becomes its test name through the generator lambda. PrintTo prints only
 * that name, so a failure names the row. The byte-count and date-text tests run on
 * LanguageFixture, so the language they store lasts for one test only.
 */
#include "config/Formatters.h"

#include "LanguageTestSupport.h"
#include "platform/OsInfo.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct DurationCase {
    const char* name;
    qint64 seconds;
    const char* expected;
};

// gtest finds this overload by argument-dependent lookup, because it sits in the same namespace as
// the row type.
void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << c.name;
}

class DurationText : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationText, Formats) {
    EXPECT_EQ(durationText(GetParam().seconds), GetParam().expected);
}

// Hours are not capped at 24 and take as many digits as they need: 25*3600+61 = 90061 s gives
// 25:01:01. The maximum, 9223372036854775807 s, is 2562047788015215 h with 1807 s left over, which
// is 30 min 7 s. Below one hour only minutes and seconds appear. Every negative value, down to the
// qint64 minimum, shows as 00:00.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationText,
    ::testing::Values(DurationCase{"zero", 0, "00:00"}, DurationCase{"underAMinute", 59, "00:59"},
                      DurationCase{"oneMinute", 60, "01:00"},
                      DurationCase{"secondBeforeAnHour", 3599, "59:59"},
                      DurationCase{"oneHour", 3600, "1:00:00"},
                      DurationCase{"dayAndMore", 25 * 3600 + 61, "25:01:01"},
                      DurationCase{"largeHours", 1000 * 3600 + 59 * 60 + 9, "1000:59:09"},
                      DurationCase{"maximum", std::numeric_limits<qint64>::max(), "2562047788015215:30:07"},
                      DurationCase{"negative", -1, "00:00"}, DurationCase{"negativeHour", -3600, "00:00"},
                      DurationCase{"minimum", std::numeric_limits<qint64>::min(), "00:00"}),
    [](const ::testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

struct ByteCase {
    const char* name;
    std::optional<double> bytes;
    bool estonian;
    const char* expected;
};

void PrintTo(const ByteCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteCountText : public LanguageFixture, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(ByteCountText, Formats) {
    const ByteCase& c = GetParam();
    // The language is stored before the call, so the formatter reads it when it runs. Estonian
    // uses its own unit words and a comma as the decimal separator.
    storeLanguage(QString(c.estonian ? "et" : "en"));
    EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.expected));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 2^63, the first whole value past qint64's maximum. Its negative is exactly qint64's
// minimum.
constexpr double kTwo63 = 9223372036854775808.0;

// Values that do not fit a qint64 give a dash: NaN, the infinities, 2^63 and above, and anything
// below -2^63. A fraction of a byte is dropped, so 1.9 gives "1 byte". Units step by 1024. 1536
// bytes is 1.5 KB but shows as "2 KB", while fractional MB and GB keep their decimals. 1048575
// bytes is about 1023.999 KB, which rounds to 1024 and so moves up to "1 MB". The largest double
// below 2^63 is 2^63-1024, which rounds to 8 EB (2^63/2^60). -2^63 is accepted and gives "-8 EB".
INSTANTIATE_TEST_SUITE_P(
    Table, ByteCountText,
    ::testing::Values(
        ByteCase{"absent", std::nullopt, false, "—"}, ByteCase{"nan", std::nan(""), false, "—"},
        ByteCase{"infinity", kInf, false, "—"}, ByteCase{"minusInfinity", -kInf, false, "—"},
        ByteCase{"twoTo63", kTwo63, false, "—"}, ByteCase{"huge", 1e300, false, "—"},
        ByteCase{"belowMinimum", -1e19, false, "—"}, ByteCase{"zero", 0.0, false, "0 bytes"},
        ByteCase{"one", 1.0, false, "1 byte"}, ByteCase{"fractionDropped", 1.9, false, "1 byte"},
        ByteCase{"underAKilobyte", 1023.0, false, "1,023 bytes"}, ByteCase{"kilobyte", 1024.0, false, "1 KB"},
        ByteCase{"kilobyteRounds", 1536.0, false, "2 KB"}, ByteCase{"megabyte", 1048576.0, false, "1 MB"},
        ByteCase{"megabyteFraction", 1.5 * 1048576.0, false, "1.5 MB"},
        ByteCase{"almostMegabyteMovesUp", 1048575.0, false, "1 MB"},
        ByteCase{"gigabyte", 1.25 * 1073741824.0, false, "1.25 GB"},
        ByteCase{"largestCount", 9223372036854774784.0, false, "8 EB"},
        ByteCase{"negative", -2048.0, false, "-2 KB"}, ByteCase{"minimumCount", -kTwo63, false, "-8 EB"},
        ByteCase{"estonianBytes", 2.0, true, "2 baiti"}, ByteCase{"estonianOneByte", 1.0, true, "1 bait"},
        ByteCase{"estonianFraction", 1.5 * 1048576.0, true, "1,5 MB"}),
    [](const ::testing::TestParamInfo<ByteCase>& info) { return std::string(info.param.name); });

struct DateParseCase {
    const char* name;
    const char* text;
    bool valid;
};

void PrintTo(const DateParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParsePanelDate : public ::testing::TestWithParam<DateParseCase> {};

TEST_P(ParsePanelDate, AcceptsOnlyInternetDateTimes) {
    EXPECT_EQ(parsePanelDate(QString::fromUtf8(GetParam().text)).has_value(), GetParam().valid);
}

// A valid text needs a full date, a 'T' of either case, a time and a zone. The zone is 'Z' or
// ±hh:mm with a colon. A fraction is optional, may have any length, but needs at least one digit.
// The calendar is checked: 2023 is not a leap year, so its Feb 29 fails while 2024's passes. Hour
// 24, an offset of 24:00, and blanks or text around the value are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, ParsePanelDate,
    ::testing::Values(DateParseCase{"utcWithFraction", "2024-03-15T12:30:45.123Z", true},
                      DateParseCase{"utcWithoutFraction", "2024-03-15T12:30:45Z", true},
                      DateParseCase{"offset", "2024-03-15T12:30:45+02:00", true},
                      DateParseCase{"longFraction", "2024-03-15T12:30:45.123456789-05:30", true},
                      DateParseCase{"lowerCaseSeparators", "2024-03-15t12:30:45z", true},
                      DateParseCase{"dateOnly", "2024-03-15", false},
                      DateParseCase{"noZone", "2024-03-15T12:30:45", false},
                      DateParseCase{"emptyFraction", "2024-03-15T12:30:45.Z", false},
                      DateParseCase{"spaceSeparator", "2024-03-15 12:30:45Z", false},
                      DateParseCase{"zoneWithoutColon", "2024-03-15T12:30:45+0200", false},
                      DateParseCase{"badMonth", "2024-13-15T12:30:45Z", false},
                      DateParseCase{"badDay", "2023-02-29T12:30:45Z", false},
                      DateParseCase{"leapDay", "2024-02-29T12:30:45Z", true},
                      DateParseCase{"badHour", "2024-03-15T24:00:00Z", false},
                      DateParseCase{"badOffset", "2024-03-15T12:30:45+24:00", false},
                      DateParseCase{"trailingText", "2024-03-15T12:30:45Z tail", false},
                      DateParseCase{"leadingBlank", " 2024-03-15T12:30:45Z", false},
                      DateParseCase{"notADate", "soon", false}, DateParseCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<DateParseCase>& info) { return std::string(info.param.name); });

TEST(ParsePanelDateValue, ReadsZoneAndFraction) {
    const auto withFraction = parsePanelDate("2024-03-15T12:30:45.5+02:00");
    ASSERT_TRUE(withFraction);
    // 12:30:45.5 at +02:00 is 10:30:45.500 UTC, so both the offset and the half second must
    // survive parsing.
    EXPECT_EQ(withFraction->toUTC(), QDateTime(QDate(2024, 3, 15), QTime(10, 30, 45, 500), QTimeZone::utc()));
}

class PanelDateText : public LanguageFixture {};

TEST_F(PanelDateText, AbsentOrUnreadableGivesNothing) {
    // Missing or unparseable input gives nothing rather than the raw text. A date without a time
    // fails here too, as in the parse table.
    EXPECT_FALSE(panelDateText(std::nullopt));
    EXPECT_FALSE(panelDateText(QString("2024-03-15")));
    EXPECT_FALSE(panelDateText(QString("next week")));
}

// Midday UTC keeps the calendar day the same in every time zone the tests may run in.
TEST_F(PanelDateText, WithAndWithoutFractionGiveTheSameText) {
    storeLanguage(QString("en"));
    const auto withFraction = panelDateText(QString("2024-03-15T12:00:00.250Z"));
    const auto without = panelDateText(QString("2024-03-15T12:00:00Z"));
    ASSERT_TRUE(withFraction);
    EXPECT_EQ(withFraction, without);
    EXPECT_EQ(*without, "Mar 15, 2024");
}

TEST_F(PanelDateText, EstonianUsesEstonianMonthNames) {
    storeLanguage(QString("et"));
    const auto text = panelDateText(QString("2024-03-15T12:00:00Z"));
    ASSERT_TRUE(text);
    // Estonian puts the day first with a period ("15. ") and spells out the month, so no English
    // abbreviation may appear.
    EXPECT_TRUE(text->startsWith("15. ")) << text->toStdString();
    EXPECT_TRUE(text->contains("märts")) << text->toStdString();
    EXPECT_FALSE(text->contains("Mar")) << text->toStdString();
}

TEST(MacOSVersionString, WritesThreeNumbers) {
    // Only the three numbers make up the result; the name text in OsInfo does not appear.
    platform::setOperatingSystemInfoForTesting(platform::OsInfo{12, 4, 0, "Debian GNU/Linux 12"});
    EXPECT_EQ(macOSVersionString(), "12.4.0");
    platform::setOperatingSystemInfoForTesting(platform::OsInfo{6, 1, 15, "Linux 6.1.15"});
    EXPECT_EQ(macOSVersionString(), "6.1.15");
    // Passing nullopt at the end keeps these fixed values from reaching later tests in the same
    // program.
    platform::setOperatingSystemInfoForTesting(std::nullopt);
}

} // namespace
