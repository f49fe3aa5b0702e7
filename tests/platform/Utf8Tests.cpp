/*
 * Checks that platform::strictUtf8 decodes well-formed UTF-8, including empty input, a four-byte
 * sequence and an embedded zero byte. It must give nullopt for a stray byte, a truncated sequence,
 * an overlong form, a surrogate, or a code point past the Unicode range.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

TEST(StrictUtf8, DecodesValidTextAndRefusesAnyBadSequence) {
    struct Row {
        QByteArray bytes;
        std::optional<QString> text;
    };
    const std::vector<Row> rows = {
        {"", QString()},
        {"plain", QStringLiteral("plain")},
        {"p\xc3\xa4"
         "ev",
         QStringLiteral("p\u00e4ev")},
        {"\xf0\x9f\x94\x91", QString::fromUtf8("\xf0\x9f\x94\x91")},
        {QByteArray("a\0b", 3), QString::fromLatin1("a\0b", 3)},
        {"\xff", std::nullopt},
        {"ok\xc3", std::nullopt},           // cut off in a sequence
        {"\xc0\xaf", std::nullopt},         // overlong
        {"\xed\xa0\x80", std::nullopt},     // a surrogate
        {"\xf4\x90\x80\x80", std::nullopt}, // past U+10FFFF
    };
    for (const Row& row : rows) {
        const std::optional<QString> decoded = platform::strictUtf8(row.bytes);
        // This assert is fatal, so *row.text is never dereferenced for a row that expects nullopt.
        // The bytes are printed in hex to label failures.
        ASSERT_EQ(decoded.has_value(), row.text.has_value()) << row.bytes.toHex().constData();
        if (decoded) {
            EXPECT_EQ(*decoded, *row.text) << row.bytes.toHex().constData();
        }
    }
}
