#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The symbols the screens draw, painted from paths rather than taken from an icon theme, so they
// look the same on every desktop and in screenshots.
enum class Symbol {
    globe,
    checkmark,
    bell,
    gearshape,
    waveformPathEcg,
    lockShield,
    wrenchAndScrewdriver,
};

// The symbol's outline in a 24 by 24 box; `filled` tells whether it is filled or stroked.
struct SymbolPath {
    QPainterPath path;
    bool filled = false;
};
SymbolPath symbolPath(Symbol symbol);

// Paints the symbol centred in `box`, scaled to its smaller side.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);

// Paints an outline drawn in a 24 by 24 box centred in `box`, scaled to its smaller side: filled, or
// stroked with round ends at `strokeWidth` of the 24 by 24 box.
void paintSymbolPath(QPainter& painter, const SymbolPath& shape, const QRectF& box, const QColor& colour,
                     qreal strokeWidth);
