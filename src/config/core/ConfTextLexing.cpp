/*
 * Splits a conf text into lines and folds text to lower case, working on raw UTF-8 bytes without
 * decoding the whole text. ConfLines::advance skips bytes that cannot start a line break by a
 * table lookup and asks lineBreakAt for the exact break length. lowercaseInto first folds ASCII in
 * place and, only if a byte of 0x80 or above is seen, redoes the work by decoding two- and
 * three-byte sequences, mapping them through lowerOf and re-encoding with appendUtf8.
 */
#include "config/core/ConfTextLexing.h"

#include <array>
#include <cstdint>

namespace {

std::uint8_t byteAt(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

// Length in bytes of the line break starting at `i`, or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    const std::uint8_t c = byteAt(text, i);
    switch (c) {
    case '\n':
    case '\v':
    case '\f':
        return 1;
    case '\r':
        // CR LF counts as one break of two bytes, so it never yields an empty line between CR and
        // LF.
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    case 0xC2:
        // Multi-byte breaks are the UTF-8 sequences of U+0085, U+2028 and U+2029; a lead byte
        // starting anything else returns 0 and is read as text.
        return i + 1 < text.size() && byteAt(text, i + 1) == 0x85 ? 2 : 0;
    case 0xE2:
        return i + 2 < text.size() && byteAt(text, i + 1) == 0x80 &&
                       (byteAt(text, i + 2) == 0xA8 || byteAt(text, i + 2) == 0xA9)
                   ? 3
                   : 0;
    default:
        return 0;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t lowerOf(char32_t c) {
    // Capitals in these ranges sit a fixed distance above their small letters: 0xC4 becomes 0xE4
    // and 0x410 becomes 0x430, while 0xD7 and 0x3A2 are left alone.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    // Here the distance is 0x50, so 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x212A)
        return 'k';
    return c;
}

} // namespace

// Bytes that may start a line break; every other byte is skipped without a closer look.
constexpr auto breakLeads = [] {
    std::array<bool, 256> leads{};
    for (unsigned char c : {'\n', '\v', '\f', '\r', '\xC2', '\xE2'})
        leads[c] = true;
    return leads;
}();

std::optional<std::string_view> ConfLines::advance() {
    while (m_position < m_text.size()) {
        const std::size_t start = m_position;
        std::size_t i = start;
        std::size_t length = 0;
        // length is set only at a lead byte and stays non-zero only when the loop stops at a
        // break; at the end of the text it is 0, so m_position lands on the text's size.
        while (i < m_text.size() &&
               (!breakLeads[byteAt(m_text, i)] || (length = lineBreakAt(m_text, i)) == 0))
            ++i;
        m_position = i + length;
        // A break right after the previous one gives i == start: the empty line is skipped and the
        // loop tries again, so "a\r\n\r\nb" yields "a" then "b".
        if (i > start)
            return m_text.substr(start, i - start);
    }
    return std::nullopt;
}

void lowercaseInto(std::string& out, std::string_view in) {
    out.assign(in);
    bool ascii = true;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        else if (static_cast<std::uint8_t>(c) >= 0x80)
            ascii = false;
    }
    // Pure ASCII is done; otherwise the pass restarts from `in`, because `out` may already hold
    // partly folded bytes.
    if (ascii)
        return;
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const std::uint8_t lead = byteAt(in, i);
        if (lead < 0x80) {
            out += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead);
            ++i;
            continue;
        }
        // Only well-formed two- and three-byte sequences can hold a capital we fold; anything
        // else is copied byte for byte.
        if ((lead & 0xE0) == 0xC0 && i + 1 < in.size() && (byteAt(in, i + 1) & 0xC0) == 0x80) {
            const char32_t c = ((lead & 0x1F) << 6) | (byteAt(in, i + 1) & 0x3F);
            // Rejects overlong forms below 0x80, which are copied byte by byte instead.
            if (c >= 0x80) {
                appendUtf8(out, lowerOf(c));
                i += 2;
                continue;
            }
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < in.size() && (byteAt(in, i + 1) & 0xC0) == 0x80 &&
                   (byteAt(in, i + 2) & 0xC0) == 0x80) {
            const char32_t c =
                ((lead & 0x0F) << 12) | ((byteAt(in, i + 1) & 0x3F) << 6) | (byteAt(in, i + 2) & 0x3F);
            // Overlong forms and surrogate code points are not folded.
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                appendUtf8(out, lowerOf(c));
                i += 3;
                continue;
            }
        }
        // Continuation bytes and four-byte sequences also end up here, one byte per turn.
        out += static_cast<char>(lead);
        ++i;
    }
}
