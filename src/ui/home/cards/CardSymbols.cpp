/*
 * Draws the named card symbols as painter paths in a small coordinate space centred on (12, 12)
 * and paints them through paintSymbolPath at stroke width 2. Any unknown name gets a plain circle.
 * CardSymbolView is a fixed square widget that paints one named symbol over its whole rect.
 */
#include "ui/home/cards/CardSymbols.h"

#include "ui/common/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// A shaft at x 12 from tail to tip with two wings meeting at the tip; pointing down, the tip is at
// 20 and the wings start at height 14.
QPainterPath arrow(bool down) {
    QPainterPath path;
    const qreal tip = down ? 20 : 4;
    const qreal tail = down ? 4 : 20;
    const qreal wing = down ? 14 : 10;
    path.moveTo(12, tail);
    path.lineTo(12, tip);
    path.moveTo(6, wing);
    path.lineTo(12, tip);
    path.lineTo(18, wing);
    return path;
}

QPainterPath shield() {
    QPainterPath path;
    path.moveTo(12, 3);
    path.lineTo(19.5, 6);
    path.lineTo(19.5, 11.5);
    path.cubicTo(19.5, 16, 16, 19.5, 12, 21);
    path.cubicTo(8, 19.5, 4.5, 16, 4.5, 11.5);
    path.lineTo(4.5, 6);
    path.closeSubpath();
    return path;
}

// The tick scales about x 12, so checkmark.shield's 0.8 keeps it centred but smaller inside the
// shield.
QPainterPath tick(qreal scale = 1) {
    QPainterPath path;
    path.moveTo(12 - 4.5 * scale, 12);
    path.lineTo(12 - 1.2 * scale, 12 + 3.3 * scale);
    path.lineTo(12 + 4.8 * scale, 12 - 3.5 * scale);
    return path;
}

SymbolPath drawing(const QString& name) {
    SymbolPath d;
    QPainterPath& p = d.path;
    // Only bolt, game controller and sparkles set filled; every other name leaves it false.
    if (name == u"bolt.fill") {
        p.moveTo(13.5, 2);
        p.lineTo(5, 13.5);
        p.lineTo(11, 13.5);
        p.lineTo(10, 22);
        p.lineTo(19, 10);
        p.lineTo(13, 10);
        p.closeSubpath();
        d.filled = true;
    } else if (name == u"gamecontroller.fill") {
        p.addRoundedRect(QRectF(2.5, 7, 19, 11), 5.5, 5.5);
        QPainterPath holes;
        holes.addRect(QRectF(6, 11.8, 5, 1.6));
        holes.addRect(QRectF(7.7, 10.1, 1.6, 5));
        holes.addEllipse(QPointF(16, 11.2), 1.1, 1.1);
        holes.addEllipse(QPointF(18, 13.6), 1.1, 1.1);
        // Subtracting the holes cuts the pad and buttons out of the filled body.
        p = p.subtracted(holes);
        d.filled = true;
    } else if (name == u"sparkles") {
        // Four quadratic curves with their control point at the centre give a four-pointed star
        // with concave sides reaching r from c.
        const auto star = [&p](QPointF c, qreal r) {
            p.moveTo(c.x(), c.y() - r);
            p.quadTo(c.x(), c.y(), c.x() + r, c.y());
            p.quadTo(c.x(), c.y(), c.x(), c.y() + r);
            p.quadTo(c.x(), c.y(), c.x() - r, c.y());
            p.quadTo(c.x(), c.y(), c.x(), c.y() - r);
            p.closeSubpath();
        };
        star(QPointF(10, 13), 8);
        star(QPointF(18.5, 5.5), 3.5);
        d.filled = true;
    } else if (name == u"speedometer") {
        p.arcMoveTo(QRectF(3, 5, 18, 18), 200);
        // The sweep starts at 200 degrees and runs 220 degrees clockwise to -20, leaving the gauge
        // open at the bottom; the needle starts below the centre.
        p.arcTo(QRectF(3, 5, 18, 18), 200, -220);
        p.moveTo(12, 14);
        p.lineTo(16.5, 9);
    } else if (name == u"network") {
        p.addEllipse(QPointF(12, 5), 2.2, 2.2);
        p.addEllipse(QPointF(5, 18.5), 2.2, 2.2);
        p.addEllipse(QPointF(19, 18.5), 2.2, 2.2);
        p.moveTo(12, 7.2);
        p.lineTo(12, 12);
        p.moveTo(5, 16.3);
        p.lineTo(5, 12);
        p.lineTo(19, 12);
        p.lineTo(19, 16.3);
    } else if (name == u"checkmark.shield") {
        p = shield();
        p.addPath(tick(0.8));
    } else if (name == u"clock") {
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 6.5);
        p.lineTo(12, 12);
        p.lineTo(16, 14.5);
    } else if (name == u"arrow.clockwise") {
        p.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 80);
        // A 300 degree arc leaves a gap near the top, where the short stroke after it draws the
        // arrowhead.
        p.arcTo(QRectF(3.5, 3.5, 17, 17), 80, 300);
        p.moveTo(11.5, 1.5);
        p.lineTo(14.5, 3.9);
        p.lineTo(12, 6.6);
    } else if (name == u"checkmark.circle") {
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.addPath(tick());
    } else if (name == u"arrow.down") {
        p = arrow(true);
    } else if (name == u"arrow.up") {
        p = arrow(false);
    } else {
        // Fallback for any name not listed above.
        p.addEllipse(QPointF(12, 12), 7, 7);
    }
    return d;
}

} // namespace

CardSymbolView::CardSymbolView(QString name, int points, QColor colour, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_colour(std::move(colour)) {
    // The widget is a fixed square of `points` pixels on each side.
    setFixedSize(points, points);
}

void CardSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSymbol(painter, m_name, QRectF(rect()), m_colour);
}

void paintCardSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour) {
    paintSymbolPath(painter, drawing(name), box, colour, 2.0);
}
