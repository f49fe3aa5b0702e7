/*
 * Checks the strict JSON decoding of panel reply records through decodeRecord, which gives an
 * empty optional when a body does not fit its record. The node table pins the rule that a missing
 * key or a null value counts as absent, while a present value of the wrong type fails the whole
 * record. That includes a single bad list element or a bad nested object. Further tests cover byte
 * counts as doubles, required fields in nested records, country display names and the availability
 * filter. They also cover release entry encode and decode round trips, and node equality and
 * hashing.
 */
#include "panel/PanelRecords.h"

#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One reply body and whether decodeRecord should accept it.
struct DecodeRow {
    const char* name;
    const char* json;
    bool decodes;
};

class NodesDecodeTest : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(NodesDecodeTest, StrictTypesForgiveOnlyAbsence) {
    const DecodeRow& row = GetParam();
    // The body is printed on failure, since a row's name alone does not show its JSON.
    EXPECT_EQ(decodeRecord<VektamorNodesResponse>(QByteArray(row.json)).has_value(), row.decodes) << row.json;
}

// Examples from the rows: 12.0 is accepted as an integer but 12.5 is not. "51820" as text, 1 as a
// boolean and 7 as an id all fail. "nodes":null decodes as absent while an object in its place
// fails. Unknown keys are ignored at every level. A top-level array, HTML and an empty body all
// fail.
INSTANTIATE_TEST_SUITE_P(
    Replies, NodesDecodeTest,
    ::testing::Values(
        DecodeRow{"emptyObject", "{}", true},
        DecodeRow{
            "fullNode",
            R"({"nodes":[{"id":"n1","name":"Tallinn","country":"EE","region":"EU","publicIp":"192.0.2.1",)"
            R"("port":51820,"loadPct":12,"isLegacy":false,"tcpBridgePort":443,"wss":{"host":"a","path":"/w"}}]})",
            true},
        DecodeRow{"nodeWithoutName", R"({"nodes":[{"id":"n1"}]})", false},
        DecodeRow{"nodeWithNullName", R"({"nodes":[{"id":"n1","name":null}]})", false},
        DecodeRow{"oneBrokenElementFailsAll", R"({"nodes":[{"id":"a","name":"A"},{"id":"b"}]})", false},
        DecodeRow{"nullPortIsAbsent", R"({"nodes":[{"id":"n1","name":"A","port":null}]})", true},
        DecodeRow{"fractionalInteger", R"({"nodes":[{"id":"n1","name":"A","loadPct":12.5}]})", false},
        DecodeRow{"wholeNumberWithZeroFraction", R"({"nodes":[{"id":"n1","name":"A","loadPct":12.0}]})",
                  true},
        DecodeRow{"integerAsText", R"({"nodes":[{"id":"n1","name":"A","port":"51820"}]})", false},
        DecodeRow{"numberAsBoolean", R"({"nodes":[{"id":"n1","name":"A","isLegacy":1}]})", false},
        DecodeRow{"idAsNumber", R"({"nodes":[{"id":7,"name":"A"}]})", false},
        DecodeRow{"nodesAsObject", R"({"nodes":{"id":"n1","name":"A"}})", false},
        DecodeRow{"nodesNull", R"({"nodes":null})", true},
        DecodeRow{"wssWrongType", R"({"nodes":[{"id":"n1","name":"A","wss":"host"}]})", false},
        DecodeRow{"unknownKeysIgnored", R"({"extra":[1,2],"nodes":[{"id":"n1","name":"A","new":{"x":1}}]})",
                  true},
        DecodeRow{"errorAsNumber", R"({"error":5})", false},
        DecodeRow{"serverInfoBrokenInside", R"({"serverInfo":{"maintenanceMode":"yes"}})", false},
        DecodeRow{"topLevelArray", R"([{"nodes":[]}])", false},
        DecodeRow{"notJson", "<html>502</html>", false}, DecodeRow{"emptyBody", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelRecords, ByteCountsAcceptWholeAndFractionalNumbers) {
    // usedBytes decodes as a double, so 1.5 passes here although fractional values fail in integer
    // fields.
    const auto whole = decodeRecord<VektamorConfigResponse>(R"({"account":{"usedBytes":1048576}})");
    const auto fraction = decodeRecord<VektamorConfigResponse>(R"({"account":{"usedBytes":1.5}})");
    ASSERT_TRUE(whole && fraction);
    EXPECT_EQ(whole->account->usedBytes, 1048576.0);
    EXPECT_EQ(fraction->account->usedBytes, 1.5);
}

TEST(PanelRecords, AccountStatusNeedsItsState) {
    // accountStatus without its state fails the whole config reply.
    EXPECT_FALSE(decodeRecord<VektamorConfigResponse>(R"({"accountStatus":{"message":"m"}})"));
    const auto decoded =
        decodeRecord<VektamorConfigResponse>(R"({"accountStatus":{"state":"ok","hint":null}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->accountStatus->state, "ok");
    // A null hint decodes as absent.
    EXPECT_FALSE(decoded->accountStatus->hint);
}

TEST(PanelRecords, NestedOrderlessCountriesDecodeInsideThePlan) {
    const auto decoded = decodeRecord<VektamorConfigResponse>(
        R"({"config":"[Interface]","account":{"entitledConnectionModes":["a","b"],)"
        R"("orderlessAccess":{"entitled":true,"countries":[{"code":"ee"},{"code":"lv","available":false}]}}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded->account->entitledConnectionModes, (QList<QString>{"a", "b"}));
    EXPECT_EQ(decoded->account->orderlessAccess->countries->size(), 2);
    // One non-string element in entitledConnectionModes fails the whole reply.
    EXPECT_FALSE(decodeRecord<VektamorConfigResponse>(R"({"account":{"entitledConnectionModes":["a",1]}})"));
}

// countryName feeds the country's name; shown is the expected displayName.
struct CountryRow {
    const char* name;
    std::optional<QString> countryName;
    const char* code;
    const char* shown;
};

class DisplayNameTest : public ::testing::TestWithParam<CountryRow> {};

TEST_P(DisplayNameTest, NameOnlyWhenItSaysMoreThanTheCode) {
    const CountryRow& row = GetParam();
    VektamorOrderlessCountry country;
    country.code = QString::fromUtf8(row.code);
    country.name = row.countryName;
    EXPECT_EQ(country.displayName(), QString::fromUtf8(row.shown));
}

// Blanks around the name are trimmed. When nothing is left, or the trimmed name equals the code
// ignoring case, the code is shown upper-cased: " Ee " with "ee" gives "EE". A leading line break
// is not trimmed and shows as part of the name.
INSTANTIATE_TEST_SUITE_P(
    Countries, DisplayNameTest,
    ::testing::Values(CountryRow{"plainName", QStringLiteral("Estonia"), "ee", "Estonia"},
                      CountryRow{"blanksTrimmed", QStringLiteral(" \tEstonia  "), "ee", "Estonia"},
                      CountryRow{"onlyBlanks", QStringLiteral("  \t "), "ee", "EE"},
                      CountryRow{"sameAsCodeIgnoringCase", QStringLiteral(" Ee "), "ee", "EE"},
                      CountryRow{"noName", std::nullopt, "lv", "LV"},
                      CountryRow{"lineBreakKept", QStringLiteral("\nLatvia"), "lv", "\nLatvia"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only "available":false drops a country; true, missing and null all keep it, in input order.
TEST(OrderlessAccess, AvailableCountriesDropOnlyExplicitlyUnavailable) {
    const auto access = decodeRecord<VektamorOrderlessAccess>(
        R"({"countries":[{"code":"ee","available":true},{"code":"lv","available":false},)"
        R"({"code":"lt"},{"code":"fi","available":null}]})");
    ASSERT_TRUE(access);
    QStringList codes;
    for (const auto& country : access->availableCountries())
        codes << country.code;
    EXPECT_EQ(codes, (QStringList{"ee", "lt", "fi"}));
    // An access record with no countries gives an empty list.
    EXPECT_TRUE(VektamorOrderlessAccess{}.availableCountries().isEmpty());
}

TEST(ReleaseEntry, EncodesOnlyPresentFieldsAndDecodesBack) {
    VektamorReleaseEntry entry;
    entry.version = QStringLiteral("1.2.0");
    const QJsonObject encoded = entry.encode();
    // encode writes only the fields that are set, so an entry holding just a version encodes to a
    // single key.
    EXPECT_EQ(encoded.keys(), QStringList{"version"});
    const auto decoded =
        decodeRecord<VektamorReleaseEntry>(QJsonDocument(encoded).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, "1.2.0");
    EXPECT_FALSE(decoded->date || decoded->title || decoded->notes);

    entry.date = QStringLiteral("2026-01-02");
    entry.notes = QList<QString>{QStringLiteral("Faster"), QStringLiteral("Fixes")};
    // Unlike the compact first round trip, this one decodes indented JSON.
    const auto full = decodeRecord<VektamorReleaseEntry>(QJsonDocument(entry.encode()).toJson());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->date, entry.date);
    EXPECT_EQ(full->notes, entry.notes);
    EXPECT_FALSE(full->title);
}

TEST(ReleaseFeed, EntryWithoutVersionFailsTheWholeFeed) {
    // The ios entry lacks its required version, and that fails the whole feed, the valid macos
    // list included.
    EXPECT_FALSE(decodeRecord<VektamorReleaseFeed>(R"({"macos":[{"version":"1"}],"ios":[{"title":"x"}]})"));
}

// The first and third nodes match; the second differs only in loadPct and the fourth lacks it. A
// set of all four therefore keeps three, and equal nodes hash alike.
TEST(NodeEquality, EveryFieldCountsAndHashAgrees) {
    const auto nodes = decodeRecord<VektamorNodesResponse>(
        R"({"nodes":[{"id":"n","name":"A","loadPct":10},{"id":"n","name":"A","loadPct":11},)"
        R"({"id":"n","name":"A","loadPct":10},{"id":"n","name":"A"}]})");
    ASSERT_TRUE(nodes);
    const QList<VektamorNode>& list = *nodes->nodes;
    EXPECT_NE(list[0], list[1]);
    EXPECT_EQ(list[0], list[2]);
    EXPECT_NE(list[0], list[3]);
    EXPECT_EQ(qHash(list[0]), qHash(list[2]));
    EXPECT_EQ(QSet<VektamorNode>(list.begin(), list.end()).size(), 3);

    VektamorWssInfo absentHost;
    VektamorWssInfo emptyHost;
    emptyHost.host = QString();
    // A missing host and a present empty host compare unequal, so equality tells absence from an
    // empty value.
    EXPECT_NE(absentHost, emptyHost);
}

} // namespace
