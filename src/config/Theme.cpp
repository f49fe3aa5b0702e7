/*
 * Defines the shared colour accessors with one macro. Each accessor returns a reference to a
 * colour built on its first call and kept for the program's lifetime.
 */
#include "config/Theme.h"

namespace {

// Builds the colour from the red, green and blue channels only, so it is fully opaque whatever the
// top byte of the value holds.
QColor opaque(QRgb rgb) {
    return QColor::fromRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

} // namespace

namespace Theme {

#define VK_THEME_COLOUR(name, rgb)                                                                           \
    const QColor& name() {                                                                                   \
        static const QColor colour = opaque(rgb);                                                            \
        return colour;                                                                                       \
    }

VK_THEME_COLOUR(background, 0x060A12)
VK_THEME_COLOUR(cardFill, 0x0D1424)
VK_THEME_COLOUR(raised, 0x121A2E)
VK_THEME_COLOUR(stroke, 0x1E2A45)
VK_THEME_COLOUR(text, 0xE8EEFC)
VK_THEME_COLOUR(textDim, 0x8B9CC0)
VK_THEME_COLOUR(blue, 0x3B82F6)
VK_THEME_COLOUR(violet, 0x6C63FF)
VK_THEME_COLOUR(lavender, 0xA5B4FC)
VK_THEME_COLOUR(green, 0x22C55E)
VK_THEME_COLOUR(red, 0xEF4444)
VK_THEME_COLOUR(amber, 0xFBBF24)

#undef VK_THEME_COLOUR

} // namespace Theme
