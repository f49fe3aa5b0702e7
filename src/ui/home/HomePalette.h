/*
 * Named colours for the home screen, each returned by reference to a local static that is built on
 * its first call and lives for the rest of the program, so a caller may keep the reference. Every
 * one is opaque, since QColor's three-component constructor sets alpha to 255; a caller that wants
 * transparency copies the colour and sets its alpha, as withOpacity does.
 */
#pragma once

#include <QColor>

// The home screen's own colours until the screen kit's palette is in the tree: opaque sRGB.
namespace Palette {

inline const QColor& green() {
    static const QColor c(74, 222, 128);
    return c;
}
inline const QColor& greenLight() {
    static const QColor c(187, 247, 208);
    return c;
}
inline const QColor& teal() {
    static const QColor c(45, 212, 191);
    return c;
}
inline const QColor& blue() {
    static const QColor c(96, 165, 250);
    return c;
}
inline const QColor& blueLight() {
    static const QColor c(191, 219, 254);
    return c;
}
inline const QColor& lavender() {
    static const QColor c(196, 193, 255);
    return c;
}
inline const QColor& amber() {
    static const QColor c(252, 211, 77);
    return c;
}
inline const QColor& rose() {
    static const QColor c(251, 113, 133);
    return c;
}
inline const QColor& slateLight() {
    static const QColor c(154, 169, 201);
    return c;
}
inline const QColor& slate() {
    static const QColor c(124, 141, 181);
    return c;
}
inline const QColor& navy() {
    static const QColor c(17, 26, 46);
    return c;
}
inline const QColor& ink() {
    static const QColor c(8, 13, 24);
    return c;
}
inline const QColor& discMid() {
    static const QColor c(14, 23, 40);
    return c;
}
inline const QColor& discEdge() {
    static const QColor c(7, 11, 20);
    return c;
}
inline const QColor& textSoft() {
    static const QColor c(201, 212, 234);
    return c;
}

} // namespace Palette
