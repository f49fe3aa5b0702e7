/*
 * Converts JSON numbers to int, either strictly or with clamping, and steps counters without
 * overflow.
 */
#include "app/JsonInt.h"

#include <cmath>
#include <limits>

std::optional<int> readJsonInt(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // NaN fails the whole-number test because it never equals itself; an infinity passes that test
    // but fails the range check.
    if (std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<int> readJsonCount(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    // Clamps instead of rejecting: 3e9 reads as 2147483647.
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

int incrementedCount(int count) {
    // Saturates rather than wrapping, which would make a counter negative.
    return count == std::numeric_limits<int>::max() ? count : count + 1;
}
