/*
 * Builds the two built-in colour themes for the conf text view from one table of hex pairs, parses
 * "#RRGGBB" text into a packed 0xRRGGBB value, and gives each span kind its font style. Each theme
 * is built once, on first use, into a function-local static, so callers get a reference that lasts
 * for the rest of the program.
 */
#include "ui/manager/model/ConfTextTheme.h"

namespace {

// One table row gives a span kind's colour in the light theme and in the dark theme.
struct ThemeRow {
    ConfSpanKind kind;
    const char* light;
    const char* dark;
};

// Each kind listed here gets a colour in both themes. Any kind left out keeps an empty slot and is
// drawn in the theme's default colour.
constexpr ThemeRow kThemeRows[] = {
    {ConfSpanKind::section, "#326D74", "#91D462"},      {ConfSpanKind::key, "#9B2393", "#FC5FA3"},
    {ConfSpanKind::privateKey, "#643820", "#FD8F3F"},   {ConfSpanKind::publicKey, "#643820", "#FD8F3F"},
    {ConfSpanKind::presharedKey, "#643820", "#FD8F3F"}, {ConfSpanKind::address, "#0E0EFF", "#53A5FB"},
    {ConfSpanKind::host, "#0E0EFF", "#53A5FB"},         {ConfSpanKind::cidrPrefix, "#815F03", "#75B492"},
    {ConfSpanKind::port, "#815F03", "#75B492"},         {ConfSpanKind::number, "#1C00CF", "#9686F5"},
    {ConfSpanKind::keepalive, "#1C00CF", "#9686F5"},    {ConfSpanKind::comment, "#536579", "#6C7986"},
    {ConfSpanKind::error, "#C41A16", "#FF4C4C"},
};

// The table strings are fixed, so a string that fails to parse ends the program through qFatal and
// no colour is returned.
ConfTextRgb builtIn(const char* hex) {
    const std::optional<ConfTextRgb> rgb = confTextRgbFromHex(hex);
    if (!rgb)
        qFatal("Invalid hex string %s", hex);
    return *rgb;
}

// The default text colour is black in the light theme and white in the dark one. Each row writes
// the colorMap slot indexed by its kind's enum value.
ConfTextColorTheme makeTheme(bool dark) {
    ConfTextColorTheme theme{builtIn(dark ? "#FFFFFF" : "#000000"), {}};
    for (const ThemeRow& row : kThemeRows)
        theme.colorMap[static_cast<std::size_t>(row.kind)] = builtIn(dark ? row.dark : row.light);
    return theme;
}

} // namespace

// Example: "#0a1B2c" loses its '#', leaving six digits that build up to 0x0A1B2C, each digit
// shifting the value one hex place. "abc" (wrong length) and "#12345G" (not a hex digit) both give
// nothing.
std::optional<ConfTextRgb> confTextRgbFromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    ConfTextRgb value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<ConfTextRgb>(digit);
    }
    return value;
}

// A kind whose index falls past the map, or whose slot is empty, gets defaultColor.
ConfTextRgb ConfTextColorTheme::color(ConfSpanKind kind) const {
    const auto index = static_cast<std::size_t>(kind);
    if (index < colorMap.size() && colorMap[index])
        return *colorMap[index];
    return defaultColor;
}

const ConfTextColorTheme& confTextAquaColorTheme() {
    static const ConfTextColorTheme theme = makeTheme(false);
    return theme;
}

const ConfTextColorTheme& confTextDarkAquaColorTheme() {
    static const ConfTextColorTheme theme = makeTheme(true);
    return theme;
}

const ConfTextColorTheme& confTextColorTheme(ConfTextAppearance appearance) {
    return appearance == ConfTextAppearance::dark ? confTextDarkAquaColorTheme() : confTextAquaColorTheme();
}

// Section headers and keys are bold, comments italic, and errors regular with an underline. end
// gets the default style with no font set, and every other kind is plain regular.
ConfSpanStyle confSpanStyle(ConfSpanKind kind) {
    using Font = ConfSpanStyle::Font;
    switch (kind) {
    case ConfSpanKind::section:
    case ConfSpanKind::key:
        return {Font::bold, false};
    case ConfSpanKind::comment:
        return {Font::italic, false};
    case ConfSpanKind::error:
        return {Font::regular, true};
    case ConfSpanKind::end:
        return {};
    default:
        return {Font::regular, false};
    }
}
