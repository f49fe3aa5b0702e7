#pragma once

#include "ui/manager/core/ConfHighlighter.h"

#include <QtGlobal>
#include <array>
#include <optional>
#include <string_view>

// An opaque sRGB colour as 0xRRGGBB; the widgets turn it into their own colour type.
using ConfTextRgb = quint32;

// "#RRGGBB" or "RRGGBB" in either letter case; nothing for any other text.
std::optional<ConfTextRgb> confTextRgbFromHex(std::string_view text);

// Colours of the conf text view for one appearance. Kinds without a colour of their own
// (the delimiter) take the default colour.
struct ConfTextColorTheme {
    ConfTextRgb defaultColor;
    std::array<std::optional<ConfTextRgb>, kConfSpanKindCount> colorMap;

    ConfTextRgb color(ConfSpanKind kind) const;
};

enum class ConfTextAppearance { light, dark };

const ConfTextColorTheme& confTextAquaColorTheme();
const ConfTextColorTheme& confTextDarkAquaColorTheme();
const ConfTextColorTheme& confTextColorTheme(ConfTextAppearance appearance);

// The font and underline a span gets before its colour.
struct ConfSpanStyle {
    enum class Font { none, regular, bold, italic };
    Font font = Font::none;
    bool underline = false;
    friend bool operator==(const ConfSpanStyle&, const ConfSpanStyle&) = default;
};
ConfSpanStyle confSpanStyle(ConfSpanKind kind);
