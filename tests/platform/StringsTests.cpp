/*
 * Checks the localized strings layer. formatLocalized fills placeholders in one pass,
 * localizedString looks a key up and falls back to the key itself, and localizedFormat does both.
 * The table tests walk the three string tables directly. They check sort order within each table
 * and unique keys across all three, that every text is non-empty, that each text's placeholders
 * match the argument kind its key ends with, and that lookup reaches every entry.
 */
#include "platform/Strings.h"
#include "platform/StringsTable.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>
#include <string>

using platform::formatLocalized;
using platform::localizedFormat;
using platform::localizedString;

namespace {

// One row of the parameterised table; name serves both as the generated test's name and as its
// printed form.
struct FormatCase {
    const char* name;
    QString format;
    QStringList arguments;
    QString expected;
};

// gtest calls PrintTo to show a parameter in failure messages, and only the row's name is printed.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatLocalized : public ::testing::TestWithParam<FormatCase> {};

// One pass means each argument is inserted as it stands; placeholders inside an argument are never
// expanded again.
TEST_P(FormatLocalized, FillsInOnePass) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatLocalized(c.format, c.arguments), c.expected) << c.name;
}

// The rows cover these cases. %@ and %d take arguments in order, whatever their kind. %N$ forms
// may reorder or repeat, and %% gives a literal percent. Any placeholder whose argument is
// missing, or whose index is zero, out of range or too large, or whose kind is neither @ nor d, is
// left as written. For example, "%2$@ before %1$@" with first and second gives "second before
// first".
INSTANTIATE_TEST_SUITE_P(
    Table, FormatLocalized,
    ::testing::Values(
        FormatCase{"plainText", "No placeholders", {"x"}, "No placeholders"}, FormatCase{"empty", "", {}, ""},
        FormatCase{"oneText", "Name: %@.", {"wg0"}, "Name: wg0."},
        FormatCase{"oneNumber", "In %d seconds", {"15"}, "In 15 seconds"},
        FormatCase{"sequentialInOrder", "%@ then %d then %@", {"a", "2", "c"}, "a then 2 then c"},
        FormatCase{"positional", "%2$@ before %1$@", {"first", "second"}, "second before first"},
        FormatCase{"positionalNumber", "%1$d of %2$d", {"3", "4"}, "3 of 4"},
        FormatCase{"positionalRepeated", "%1$@/%1$@", {"x"}, "x/x"},
        FormatCase{"percentEscape", "100%% sure, %@", {"yes"}, "100% sure, yes"},
        FormatCase{"escapedPercentBeforePlaceholderChar", "%%@ stays", {"x"}, "%@ stays"},
        FormatCase{"missingSequential", "%@ and %@", {"one"}, "one and %@"},
        FormatCase{"noArguments", "%@ %d %1$@", {}, "%@ %d %1$@"},
        FormatCase{"positionalOutOfRange", "%3$@ here", {"a", "b"}, "%3$@ here"},
        FormatCase{"positionalZero", "%0$@", {"a"}, "%0$@"},
        FormatCase{"positionalHuge", "%99999999999$@", {"a"}, "%99999999999$@"},
        FormatCase{"positionalWithoutKind", "%1$s %1$", {"a"}, "%1$s %1$"},
        FormatCase{"unknownSpecifier", "%s %x %5 %", {"a"}, "%s %x %5 %"},
        FormatCase{"trailingPercent", "50%", {"a"}, "50%"},
        FormatCase{"argumentWithPlaceholder", "%@ and %@", {"%@", "two"}, "%@ and two"},
        FormatCase{"argumentWithPositional", "%1$@ %2$@", {"%2$@", "b"}, "%2$@ b"},
        FormatCase{"argumentWithPercent", "%@!", {"%%"}, "%%!"},
        FormatCase{"argumentWithNumberSpecifier", "%d", {"%d%@%1$@"}, "%d%@%1$@"},
        FormatCase{"nonAsciiAround", "“%@” → %d", {"jõud", "7"}, "“jõud” → 7"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(LocalizedString, KnownKeyGivesItsText) {
    EXPECT_EQ(localizedString("macMenuQuit"), "Quit Vektamor");
}

TEST(LocalizedString, MissingKeyGivesTheKey) {
    EXPECT_EQ(localizedString("noSuchKeyAnywhere"), "noSuchKeyAnywhere");
    EXPECT_EQ(localizedString(""), "");
    // A near miss in letter case is a different key.
    EXPECT_EQ(localizedString("MACMENUQUIT"), "MACMENUQUIT");
}

TEST(LocalizedString, FormatKeyIsFilledOnce) {
    // The key's text is found, then its one placeholder is filled with the argument as it stands,
    // so the placeholders inside the argument survive.
    EXPECT_EQ(localizedFormat("macAlertInvalidLine (%@)", {"%@ = %1$@"}),
              "This line is not valid: “%@ = %1$@”");
    // A missing key is shown as it stands, its own placeholder filled.
    EXPECT_EQ(localizedFormat("unknownKey (%@)", {"x"}), "unknownKey (x)");
}

// Keys are copied into std::string so gtest can print them and std::set can hold them.
std::string keyOf(const platform::LocalizedEntry& e) {
    return std::string(e.key);
}

// The seen set spans all three tables, so a key may appear in only one of them. The order check
// compares neighbouring keys within each table only.
TEST(StringsTable, EachTableIsSortedAndKeysAreUnique) {
    std::set<std::string> seen;
    for (const auto table :
         {platform::generalStringsTable(), platform::tunnelStringsTable(), platform::managerStringsTable()}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(table[i - 1].key, table[i].key) << "out of order at " << keyOf(table[i]);
            }
            EXPECT_TRUE(seen.insert(keyOf(table[i])).second) << "duplicate key " << keyOf(table[i]);
            EXPECT_FALSE(table[i].text.empty()) << keyOf(table[i]);
        }
    }
}

// A key ending in "(%@)" or "(%d)" takes one argument of that kind; every other text takes none.
TEST(StringsTable, PlaceholdersMatchTheKeys) {
    // A positional index is matched together with its $, so %1$d is counted apart from %d.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+\\$)?[@d]"));
    for (const auto table :
         {platform::generalStringsTable(), platform::tunnelStringsTable(), platform::managerStringsTable()}) {
        for (const auto& e : table) {
            const QString key = QString::fromUtf8(e.key.data(), qsizetype(e.key.size()));
            const QString text = QString::fromUtf8(e.text.data(), qsizetype(e.text.size()));
            QStringList found;
            // Escaped percents are removed first, so %%@ in a text is not counted as a
            // placeholder.
            for (auto it = placeholder.globalMatch(QString(text).replace("%%", "")); it.hasNext();)
                found << it.next().captured(0);
            if (key.endsWith(" (%@)"))
                EXPECT_EQ(found, QStringList{"%@"}) << key.toStdString();
            else if (key.endsWith(" (%d)"))
                EXPECT_EQ(found, QStringList{"%d"}) << key.toStdString();
            else if (key.endsWith(" (%1$d of %2$d)"))
                EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"%1$d", "%2$d"}))
                    << key.toStdString();
            else if (key.endsWith(" (%1$@: %2$@)"))
                EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"%1$@", "%2$@"}))
                    << key.toStdString();
            else
                EXPECT_TRUE(found.isEmpty()) << key.toStdString();
        }
    }
}

TEST(StringsTable, LookupFindsEveryEntry) {
    for (const auto table :
         {platform::generalStringsTable(), platform::tunnelStringsTable(), platform::managerStringsTable()}) {
        for (const auto& e : table) {
            const QString key = QString::fromUtf8(e.key.data(), qsizetype(e.key.size()));
            // Looking up each key through localizedString must give back exactly that entry's
            // text.
            EXPECT_EQ(localizedString(key).toStdString(), std::string(e.text));
        }
    }
}

} // namespace
