#pragma once

#include "ui/common/PlainLabel.h"
#include "ui/common/Symbols.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

// The kit's font at a size in points rounded to whole pixels, with letter spacing when given.
QFont homeFont(qreal size, QFont::Weight weight, qreal tracking = 0);

// The heartbeat trace through its eighteen points, as fractions of its rectangle.
const std::vector<QPointF>& ecgPoints();
// The trace in `rect`, trimmed to the fractions [from, to] of its length.
QPolygonF ecgPolyline(const QRectF& rect, double from = 0, double to = 1);

// Bars of the given heights, bottom-aligned, 3 wide with 2 between them; returns the width.
qreal signalBarsWidth(const QList<qreal>& heights);
void paintSignalBars(QPainter& p, const QPointF& bottomLeft, const QList<qreal>& heights,
                     const QColor& color);

// A capsule filled and outlined.
void paintCapsule(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& stroke,
                  qreal strokeWidth = 1);

// Text in one line, elided to `width` when longer.
void paintLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment alignment = Qt::AlignCenter);

// The hint pill of the ring faces: a symbol and a one-line label on a faint capsule. In less room
// than the label needs, the label is made smaller a pixel at a time, down to 80 % of its size, and
// only then cut with an ellipsis.
struct TapPillLayout {
    QFont font;
    QString shown; // the label as drawn
    bool elided = false;
    QSizeF size; // of the capsule, at most the room given
};
TapPillLayout tapPillLayout(const QString& text, qreal width);
void paintTapPill(QPainter& p, const QRectF& rect, const TapPillLayout& layout, Symbol icon,
                  const QColor& tint);

// An indeterminate spinner whose phase follows `t` seconds.
void paintSpinner(QPainter& p, const QRectF& rect, const QColor& tint, double t);
// Its two parts: the still track and the turning arc over it.
void paintSpinnerTrack(QPainter& p, const QRectF& rect, const QColor& tint);
void paintSpinnerArc(QPainter& p, const QRectF& rect, const QColor& tint, double t);

QColor withOpacity(QColor color, qreal opacity);
