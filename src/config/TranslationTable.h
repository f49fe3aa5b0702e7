#pragma once

#include <span>
#include <string_view>

// One row of the English-to-Estonian table of product texts (UTF-8). The English text is the
// exact text written in the code, placeholders included; the Estonian one keeps the same
// placeholders in the same order.
struct TranslationPair {
    std::string_view english;
    std::string_view estonian;
};

// All 316 rows. The order has no meaning for lookups.
std::span<const TranslationPair> translationTable();
