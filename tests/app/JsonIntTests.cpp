/*
 * Checks two readers of a JSON number against values as they come out of a parsed reply, plus
 * incrementedCount. readJsonInt accepts only whole numbers that fit an int and refuses everything
 * else. readJsonCount clamps whole numbers past either end of the int range to that end, but still
 * refuses fractions, strings, null and infinity. The shared helper feeds each row through a real
 * parse, so the readers see exactly what a reply would hand them.
 */
#include "app/JsonInt.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct Row {
    const char* json; // the value of key "v"
    std::optional<int> expected;
};

// Each row's value read by `read` as it stands in a parsed reply.
void expectReads(const std::vector<Row>& rows, std::optional<int> (*read)(const QJsonValue&)) {
    for (const Row& row : rows) {
        // Each row's text becomes {"v":<text>}, so "[1]" arrives as an array value and "\"3\"" as
        // a string.
        const QByteArray text = QByteArray(R"({"v":)") + row.json + "}";
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // Bad row text would leave the object without "v", and this stops such a row from passing
        // as an expected nullopt.
        ASSERT_TRUE(object.contains(QLatin1String("v"))) << row.json;
        EXPECT_EQ(read(object.value(QLatin1String("v"))), row.expected) << row.json;
    }
}

} // namespace

TEST(JsonInt, TakesOnlyWholeNumbersWithinIntRange) {
    const std::vector<Row> rows = {
        {"0", 0},
        {"-7", -7},
        {"12.0", 12},
        {"2147483647", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1.5", std::nullopt},
        {"1e300", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    expectReads(rows, readJsonInt);
    // JSON text cannot carry NaN, infinity or Undefined, so these values are built directly
    // instead of parsed.
    EXPECT_EQ(readJsonInt(QJsonValue(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(readJsonInt(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(readJsonInt(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(JsonInt, StoredCountsSaturateAtIntsEnds) {
    const std::vector<Row> rows = {
        {"0", 0},
        {"41", 41},
        {"2147483647", std::numeric_limits<int>::max()},
        {"2147483648", std::numeric_limits<int>::max()},
        {"1e300", std::numeric_limits<int>::max()},
        {"-2147483649", std::numeric_limits<int>::min()},
        {"1.5", std::nullopt},
        {"\"3\"", std::nullopt},
        {"null", std::nullopt},
    };
    expectReads(rows, readJsonCount);
    EXPECT_EQ(readJsonCount(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(incrementedCount(41), 42);
    // At INT_MAX the increment stays put instead of wrapping to INT_MIN.
    EXPECT_EQ(incrementedCount(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
}
