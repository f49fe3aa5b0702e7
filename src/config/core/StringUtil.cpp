/*
 * Decodes UTF-8 one code point at a time, to trim Unicode white space and line breaks from either
 * end of a text and to split text at a single byte. A separator byte that is part of a larger
 * character does not split. Malformed bytes decode one at a time as U+FFFD, which none of the
 * three sets here contains, so trimming stops at them.
 */
#include "config/core/StringUtil.h"

#include <cstdint>

namespace {

constexpr char32_t invalidCodePoint = 0xFFFD;

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// One UTF-8 sequence at the start of `text`; a malformed byte decodes alone as U+FFFD.
Decoded decodeFirst(std::string_view text) {
    // Needs a non-empty text. Overlong forms, values above U+10FFFF and surrogates are rejected:
    // "\xC3\xA9" gives U+00E9 of length 2 ((0x03 << 6) | 0x29), but "\xC0\x80" decodes to 0, below
    // the minimum 0x80, and so to U+FFFD.
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t codePoint;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return {invalidCodePoint, 1};
    }
    if (text.size() < length)
        return {invalidCodePoint, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if ((byte & 0xC0) != 0x80)
            return {invalidCodePoint, 1};
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {invalidCodePoint, 1};
    return {codePoint, length};
}

// The sequence that ends `text`, found by stepping back over continuation bytes.
Decoded decodeLast(std::string_view text) {
    // The sequence counts only if decoding from its lead byte ends exactly at the end.
    // "\xE2\x80\xA8" steps back three bytes and gives U+2028, while a stray continuation byte or a
    // cut sequence gives U+FFFD of one byte.
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<std::uint8_t>(text[size - back]);
        if ((byte & 0xC0) != 0x80) {
            const Decoded decoded = decodeFirst(text.substr(size - back));
            if (decoded.length == back)
                return decoded;
            break;
        }
    }
    return {invalidCodePoint, 1};
}

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isWhitespace(char32_t c) {
    return c == '\t' || isSpaceSeparator(c);
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
    return isWhitespace(c) || isNewline(c);
}

// Marks that attach to the character before them (combining marks, joiners, variation selectors,
// emoji modifiers, tags), so a separator followed by one is part of a larger character.
bool extendsPrevious(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool isControl(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Whether the separator byte at `index` stands as a character of its own.
bool cutsAt(std::string_view text, std::size_t index, char separator) {
    // A "\n" after "\r" and a "\r" before "\n" never cut, so splitting "a\r\nb" at either gives
    // one piece. Other control bytes and a separator at the very end always cut. A printable
    // separator does not cut when the next code point extends it.
    if (separator == '\n')
        return index == 0 || text[index - 1] != '\r';
    if (separator == '\r')
        return index + 1 == text.size() || text[index + 1] != '\n';
    if (isControl(separator) || index + 1 == text.size())
        return true;
    return !extendsPrevious(decodeFirst(text.substr(index + 1)).codePoint);
}

} // namespace

CharacterSet CharacterSet::whitespacesAndNewlines() {
    return {isWhitespaceOrNewline};
}

CharacterSet CharacterSet::whitespaces() {
    return {isWhitespace};
}

CharacterSet CharacterSet::newlines() {
    return {isNewline};
}

std::string_view trimmed(std::string_view text, CharacterSet set) {
    while (!text.empty()) {
        const Decoded first = decodeFirst(text);
        if (!set.contains(first.codePoint))
            break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        const Decoded last = decodeLast(text);
        if (!set.contains(last.codePoint))
            break;
        text.remove_suffix(last.length);
    }
    return text;
}

namespace {

std::vector<std::string> split(std::string_view text, char separator, const CharacterSet* trimSet) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // i runs one past the end to close the last piece. Empty spans are dropped, but a trimmed
    // piece may become empty: " , b" split at ',' with white space trimmed gives "" and "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] != separator || !cutsAt(text, i, separator)))
            continue;
        if (i > start) {
            const std::string_view piece = text.substr(start, i - start);
            pieces.emplace_back(trimSet ? trimmed(piece, *trimSet) : piece);
        }
        start = i + 1;
    }
    return pieces;
}

} // namespace

std::vector<std::string> splitTrimmed(std::string_view text, char separator) {
    // This overload does no trimming.
    return split(text, separator, nullptr);
}

std::vector<std::string> splitTrimmed(std::string_view text, char separator, CharacterSet trimSet) {
    return split(text, separator, &trimSet);
}
