#pragma once

#include <string>
#include <string_view>
#include <vector>

// A set of Unicode characters, tested by code point (trimming works per code point).
struct CharacterSet {
    bool (*contains)(char32_t codePoint);

    // Unicode white space (Zs and the other space separators) plus tab and the line breaks.
    static CharacterSet whitespacesAndNewlines();
    // Blanks and tabs only: white space without the line breaks.
    static CharacterSet whitespaces();
    // The line breaks only: LF, VT, FF, CR, NEL, LS and PS.
    static CharacterSet newlines();
};

// `text` without the leading and trailing characters of `set`.
std::string_view trimmed(std::string_view text, CharacterSet set);

// Cuts `text` at every `separator`, dropping empty pieces. With `trimSet`, each piece loses the
// characters of that set at both ends; a piece trimmed to nothing stays as an empty text.
// A separator that is only part of a larger character ("\n" inside "\r\n", "," carrying a
// combining mark) does not cut.
std::vector<std::string> splitTrimmed(std::string_view text, char separator);
std::vector<std::string> splitTrimmed(std::string_view text, char separator, CharacterSet trimSet);
