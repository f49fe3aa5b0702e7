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
