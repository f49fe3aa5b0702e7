#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A double as a whole 64-bit number, the fraction dropped and values beyond the range clamped to
// its ends; nothing for NaN and infinities, which no integer stands for.
std::optional<qint64> saturatingInt64(double value);

// The same as decimal digits, or the placeholder "—" when there is no number.
QString wholeNumberText(double value);

inline constexpr char16_t kPlaceholderDash[] = u"\u2014";
