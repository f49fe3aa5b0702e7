/*
 * Turns a double into a whole 64-bit number, clamping values beyond the range and giving nothing
 * for NaN and infinities; wholeNumberText prints that number or the dash.
 */
#include "ui/common/WholeNumber.h"

#include <cmath>
#include <limits>

std::optional<qint64> saturatingInt64(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // 2^63 is exactly representable, the largest qint64 is not: compare against the power.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= kTwoTo63)
        return std::numeric_limits<qint64>::max();
    // -2^63 is itself the smallest qint64, so only values below it clamp; anything between
    // truncates toward zero, 2.9 to 2 and -2.9 to -2.
    if (value < -kTwoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

QString wholeNumberText(double value) {
    const std::optional<qint64> number = saturatingInt64(value);
    return number ? QString::number(*number) : QString::fromUtf16(kPlaceholderDash);
}
