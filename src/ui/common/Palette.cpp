/*
 * Provides the named home-screen colours and the dark palette for windows. Each Palette function
 * returns a reference to a function-local static colour, built on the first call from 0–255
 * components through sRGBColor. darkWindowPalette maps Theme colours onto QPalette roles, and
 * useDarkAppearance applies that palette to a widget.
 */
#include "ui/common/Palette.h"

#include "config/Theme.h"

#include <QPalette>
#include <QWidget>

QColor sRGBColor(double red, double green, double blue) {
    // Alpha is always 1, and the inputs are fractions; 74 / 255 gives about 0.29.
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

namespace Palette {

// Static locals: built once, thread-safely, on the first read.
#define VK_PALETTE_COLOUR(name, r, g, b)                                                                     \
    const QColor& name() {                                                                                   \
        static const QColor colour = sRGBColor(r / 255.0, g / 255.0, b / 255.0);                             \
        return colour;                                                                                       \
    }

// Each line defines one accessor; the macro divides the 0–255 integers by 255.0, so they become
// the fractions sRGBColor expects.
VK_PALETTE_COLOUR(green, 74, 222, 128)
VK_PALETTE_COLOUR(greenLight, 187, 247, 208)
VK_PALETTE_COLOUR(teal, 45, 212, 191)
VK_PALETTE_COLOUR(blue, 96, 165, 250)
VK_PALETTE_COLOUR(blueLight, 191, 219, 254)
VK_PALETTE_COLOUR(lavender, 196, 193, 255)
VK_PALETTE_COLOUR(amber, 252, 211, 77)
VK_PALETTE_COLOUR(rose, 251, 113, 133)
VK_PALETTE_COLOUR(slateLight, 154, 169, 201)
VK_PALETTE_COLOUR(slate, 124, 141, 181)
VK_PALETTE_COLOUR(navy, 17, 26, 46)
VK_PALETTE_COLOUR(ink, 8, 13, 24)
VK_PALETTE_COLOUR(discMid, 14, 23, 40)
VK_PALETTE_COLOUR(discEdge, 7, 11, 20)
VK_PALETTE_COLOUR(textSoft, 201, 212, 234)
VK_PALETTE_COLOUR(skyText, 156, 194, 255)
VK_PALETTE_COLOUR(dimTrack, 34, 48, 79)

#undef VK_PALETTE_COLOUR

} // namespace Palette

QPalette darkWindowPalette() {
    // setColor without a group sets every colour group at once.
    QPalette palette;
    const QColor text = Theme::text();
    palette.setColor(QPalette::Window, Theme::background());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Theme::raised());
    palette.setColor(QPalette::AlternateBase, Theme::cardFill());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, Theme::raised());
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, Theme::blue());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Theme::textDim());
    palette.setColor(QPalette::ToolTipBase, Theme::raised());
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, Theme::blue());
    // Bevel shades come from the stroke colour: lighter(140) and lighter(120) for Light and
    // Midlight, darker(140) for Dark.
    palette.setColor(QPalette::Light, Theme::stroke().lighter(140));
    palette.setColor(QPalette::Midlight, Theme::stroke().lighter(120));
    palette.setColor(QPalette::Mid, Theme::stroke());
    palette.setColor(QPalette::Dark, Theme::stroke().darker(140));
    palette.setColor(QPalette::Shadow, Qt::black);
    // This runs after the all-group settings above, so it overrides only the disabled text roles;
    // the other disabled roles keep the shared colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Theme::textDim());
    return palette;
}

void useDarkAppearance(QWidget* widget) {
    widget->setPalette(darkWindowPalette());
    // WA_WindowPropagation passes the palette on to the windows this widget opens.
    widget->setAttribute(Qt::WA_WindowPropagation, true);
}
