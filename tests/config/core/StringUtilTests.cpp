/*
 * Tests splitTrimmed and trimmed from StringUtil. splitTrimmed cuts text at a separator character,
 * drops pieces that are empty as cut, and trims the rest with an optional character set. The rows
 * show that it works on whole characters rather than bytes: "\r\n" counts as one character and a
 * comma carrying a combining mark is not a separator. Malformed bytes are kept as they are.
 */
#include "config/core/StringUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// A trimSet of nullopt selects the splitTrimmed overload that takes no set.
struct SplitCase {
    const char* name;
    std::string text;
    char separator;
    std::optional<CharacterSet> trimSet;
    Pieces expected;
};

class SplitTrimmed : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTrimmed, Cuts) {
    const SplitCase& c = GetParam();
    const Pieces pieces =
        c.trimSet ? splitTrimmed(c.text, c.separator, *c.trimSet) : splitTrimmed(c.text, c.separator);
    EXPECT_EQ(pieces, c.expected);
}

// Set of whitespace and newline characters, including the Unicode blanks used in the rows.
const auto white = CharacterSet::whitespacesAndNewlines();

// Pieces that are empty as cut are dropped, but blank pieces that trimming empties are kept. For
// example, " a, ,b,," gives "a", "" and "b".
INSTANTIATE_TEST_SUITE_P(
    StringUtil, SplitTrimmed,
    testing::Values(
        SplitCase{"BlankPieceStaysEmptyAfterTrimming", " a, ,b,,", ',', white, {"a", "", "b"}},
        SplitCase{"EmptyText", "", ',', white, {}}, SplitCase{"OnlySeparators", ",,,", ',', white, {}},
        SplitCase{"NoSeparator", "  abc ", ',', white, {"abc"}},
        SplitCase{"WithoutSetPiecesStayAsCut", " a, ,b,,", ',', std::nullopt, {" a", " ", "b"}},
        SplitCase{"SeparatorsAtBothEnds", ",a,b,", ',', std::nullopt, {"a", "b"}},
        SplitCase{"LineBreaksAndTabsTrimmed",
                  "\t10.0.0.1/32 \r\n,\n fd00::1/128\t",
                  ',',
                  white,
                  {"10.0.0.1/32", "fd00::1/128"}},
        SplitCase{"InnerBlanksKept", " a b , c ", ',', white, {"a b", "c"}},
        SplitCase{"UnicodeBlanksTrimmed", "\u00A0a\u3000,\u2028b\u0085", ',', white, {"a", "b"}},
        SplitCase{"BlanksOnlySetKeepsLineBreaks", " a\n, b ", ',', CharacterSet::whitespaces(), {"a\n", "b"}},
        SplitCase{"SplitOnLineFeeds", "first\nsecond\n", '\n', std::nullopt, {"first", "second"}},
        // "\r\n" is one character, which is not the line feed.
        SplitCase{"CarriageReturnLineFeedIsOneCharacter",
                  "first\r\nsecond",
                  '\n',
                  std::nullopt,
                  {"first\r\nsecond"}},
        SplitCase{"CarriageReturnBeforeLineFeedDoesNotCut", "a\r\nb\rc", '\r', std::nullopt, {"a\r\nb", "c"}},
        // A comma carrying a combining accent is a different character.
        SplitCase{
            "SeparatorWithCombiningMarkDoesNotCut", "a,\u0301b,c", ',', std::nullopt, {"a,\u0301b", "c"}},
        SplitCase{
            "MultiByteTextSplitsCleanly", "\u00E4\u00F6,\u20AC", ',', white, {"\u00E4\u00F6", "\u20AC"}},
        SplitCase{"MalformedBytesAreKept", " \xFF\xC3 ,\xE2\x82", ',', white, {"\xFF\xC3", "\xE2\x82"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Trimming touches only the ends, so the blanks inside "key = value" stay. The whitespaces() set
// leaves '\n' untouched, so "\n a \n" comes back whole.
TEST(StringUtil, TrimmedStopsAtTheFirstCharacterOutsideTheSet) {
    EXPECT_EQ(trimmed("  \t key = value \r\n", white), "key = value");
    EXPECT_EQ(trimmed(" \n\t ", white), "");
    EXPECT_EQ(trimmed("", white), "");
    EXPECT_EQ(trimmed("\n a \n", CharacterSet::whitespaces()), "\n a \n");
    // A truncated sequence at the end is not mistaken for a blank.
    EXPECT_EQ(trimmed("a\xC2", white), "a\xC2");
    // The complete two-byte no-break space is trimmed, while the lone lead byte above is not.
    EXPECT_EQ(trimmed("a\xC2\xA0", white), "a");
}

} // namespace
