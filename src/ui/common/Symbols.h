#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

// The symbols the screens draw, painted from paths rather than taken from an icon theme, so they
// look the same on every desktop and in screenshots. One painter draws them all.
enum class Symbol {
    // Outlines in a 24 by 24 box, stroked at a fixed width of that box or filled.
    globe,
    checkmark,
    bell,
    gearshape,
    waveformPathEcg,
    lockShield,
    wrenchAndScrewdriver,
    boltFill,
    gamecontrollerFill,
    sparkles,
    speedometer,
    network,
    checkmarkShield,
    clock,
    arrowClockwise,
    checkmarkCircle,
    arrowDown,
    arrowUp,
    // Line drawings to the proportions of their square, their stroke growing with it and the weight.
    power,
    checkShield,
    exclamationShield,
    xmark,
    shieldLock,
    shieldLockFill,
    laptop,
    tick,
    chevronUp,
    chevronDown,
    eye,
    eyeSlash,
    lines3,
    sliders,
    // Small drawings at a fixed stroke, placed in the box as given rather than in a centred square:
    // the settings tabs' symbols (12-point boxes, 1.3-point stroke),
    tabBranch,
    tabPerson,
    tabBell,
    tabSliders,
    tabInfo,
    // the diagnostics checks' marks (13-point badges: a clock outline at 1.5, a tick and a cross at
    // 1.8),
    badgeClock,
    badgeTick,
    badgeCross,
    // and the cards' checkmark, stroked at a sixth of its box.
    cardCheckmark,
    // The tray icon's parts, drawn in a 64 by 64 box: a filled shield and the check on it.
    trayShield,
    trayCheck,
};

// The outline of a symbol drawn in the 24 by 24 box: `filled` tells whether it is filled or
// stroked, `stroke` at what width of the box. Empty for the proportional line drawings.
struct SymbolPath {
    QPainterPath path;
    bool filled = false;
    qreal stroke = 1.8;
    qreal box = 24.0; // the side of the square the path is drawn in
};
SymbolPath symbolPath(Symbol symbol);

// Paints the symbol centred in `box`, scaled to its smaller side. `weight` scales the stroke of
// the proportional line drawings: 1 regular, about 1.3 semibold, 1.5 bold.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour,
                 qreal weight = 1.0);

// Paints the symbol as paintSymbol does, its stroke `strokeWidth` points wide whatever the box's size
// (the line drawings and the small fixed-stroke ones; the outlines keep their own).
void paintSymbolStroked(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour,
                        qreal strokeWidth);

// Paints an outline drawn in its box (24 by 24 unless it says) centred in `box`, scaled to its
// smaller side: filled, or stroked with round ends at `strokeWidth` of its own box.
void paintSymbolPath(QPainter& painter, const SymbolPath& shape, const QRectF& box, const QColor& colour,
                     qreal strokeWidth);

// The side of the square a symbol set beside text of `points` takes: about 1.2 times the size.
int symbolSideForText(int points);

// A painted symbol in a square, as a picture beside text, optionally on a rounded tile.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    // The symbol in `colour` fills the square of `side`.
    SymbolView(Symbol symbol, const QColor& colour, int side, QWidget* parent = nullptr);
    // The symbol takes `symbolSize` in the middle of the square.
    SymbolView(Symbol symbol, qreal symbolSize, int side, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol, const QColor& colour);
    void setTile(const QColor& fill, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
    qreal m_symbolSize;
    QColor m_colour;
    QColor m_tile;
    qreal m_radius = 0;
};
