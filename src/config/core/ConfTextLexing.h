#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a conf text: cut at LF, CR, CR LF (one break), vertical tab, form feed, U+0085,
// U+2028 and U+2029; lines with no character at all are dropped, blank ones are kept.
std::vector<std::string_view> splitConfLines(std::string_view text);

// `in` in lower case, written into `out` (replacing it). ASCII, Latin-1, Greek and Cyrillic
// capitals are folded, and the Kelvin sign becomes "k" as a full Unicode lower-casing would;
// other characters stay as they are.
void lowercaseInto(std::string& out, std::string_view in);
