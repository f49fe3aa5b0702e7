#pragma once

#include <optional>
#include <string>
#include <string_view>

// The lines of a conf text: cut at LF, CR, CR LF (one break), vertical tab, form feed, U+0085,
// U+2028 and U+2029; lines with no character at all are dropped, blank ones are kept.
// Walks the text one line ahead, so the reader knows which line is the last without a list.
class ConfLines {
public:
    explicit ConfLines(std::string_view text) : m_text(text) { m_next = advance(); }

    // The next line, or nothing at the end.
    std::optional<std::string_view> next() {
        auto line = m_next;
        if (line)
            m_next = advance();
        return line;
    }
    bool atEnd() const { return !m_next.has_value(); }

private:
    std::optional<std::string_view> advance();

    std::string_view m_text;
    std::size_t m_position = 0;
    std::optional<std::string_view> m_next;
};

// `in` in lower case, written into `out` (replacing it). ASCII, Latin-1, Greek and Cyrillic
// capitals are folded, and the Kelvin sign becomes "k" as a full Unicode lower-casing would;
// other characters stay as they are.
void lowercaseInto(std::string& out, std::string_view in);
