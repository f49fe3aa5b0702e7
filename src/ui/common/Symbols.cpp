/*
 * Draws the application's symbols in three ways. paintSymbol first tries proportional line
 * drawings fitted to the square in the box. It then tries small drawings with fixed pixel offsets,
 * and otherwise falls back to a path designed in a 24 box (64 for the tray symbols), scaled to
 * fit. Each path is built anew on every call. SymbolView is a fixed-size widget that centres one
 * symbol on an optional rounded tile.
 */
#include "ui/common/Symbols.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <optional>

namespace {

// Globe: an outer circle of radius 9, a narrow meridian ellipse and three parallels. At y 7.5 and
// 16.5 the circle spans about 4.2 to 19.8, so lines from 4.6 to 19.4 stop just inside it.
QPainterPath globe() {
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9, 9);
    path.addEllipse(QPointF(12, 12), 4, 9);
    path.moveTo(3, 12);
    path.lineTo(21, 12);
    path.moveTo(4.6, 7.5);
    path.lineTo(19.4, 7.5);
    path.moveTo(4.6, 16.5);
    path.lineTo(19.4, 16.5);
    return path;
}

QPainterPath checkmark() {
    // An open three-point stroke: a short leg down, then a long leg up to the right.
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    return path;
}

// The body is one closed subpath with a flared rim at y 18. Each moveTo starts a separate open
// stroke, first the clapper arc below and then the stem on top.
QPainterPath bell() {
    QPainterPath path;
    path.moveTo(6, 16.5);
    path.lineTo(6, 11);
    path.cubicTo(6, 7, 8.5, 4.5, 12, 4.5);
    path.cubicTo(15.5, 4.5, 18, 7, 18, 11);
    path.lineTo(18, 16.5);
    path.lineTo(19.5, 18);
    path.lineTo(4.5, 18);
    path.closeSubpath();
    path.moveTo(10, 20.5);
    path.quadTo(12, 22.5, 14, 20.5);
    path.moveTo(12, 4.5);
    path.lineTo(12, 3);
    return path;
}

// 16 steps of π/8 (22.5°). Even steps run along radius 9.5 and odd steps along 7.5, and each
// lineTo between them draws a radial side, which gives 8 square teeth. A circle of radius 3 marks
// the hub.
QPainterPath gearshape() {
    QPainterPath path;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 2; ++i) {
        // Alternate outer and inner radii, two corners per step, for square teeth.
        const qreal radius = (i % 2 == 0) ? 9.5 : 7.5;
        const qreal from = (i - 0.5) * M_PI / kTeeth;
        const qreal to = (i + 0.5) * M_PI / kTeeth;
        const QPointF a(12 + radius * qCos(from), 12 + radius * qSin(from));
        const QPointF b(12 + radius * qCos(to), 12 + radius * qSin(to));
        if (i == 0)
            path.moveTo(a);
        else
            path.lineTo(a);
        path.lineTo(b);
    }
    path.closeSubpath();
    path.addEllipse(QPointF(12, 12), 3, 3);
    return path;
}

// A flat line, a spike pattern, then flat again, all across y 12.
QPainterPath waveformPathEcg() {
    QPainterPath path;
    path.moveTo(2, 12);
    path.lineTo(7, 12);
    path.lineTo(9, 7);
    path.lineTo(12, 18);
    path.lineTo(15, 4);
    path.lineTo(17, 12);
    path.lineTo(22, 12);
    return path;
}

// A shield in the 24 by 24 box: its point at `top`, straight sides `halfWidth` from the middle
// from `shoulder` down to `waist`, curving in to its tip at `bottom`, `inset` from the middle where
// the curves turn.
QPainterPath shieldOutline(qreal top, qreal halfWidth, qreal shoulder, qreal waist, qreal inset,
                           qreal bottom) {
    // Whatever the parameters, the curves' control points stay at y 16 and 19.5, so only the ends
    // of the lower curves move.
    QPainterPath path;
    path.moveTo(12, top);
    path.lineTo(12 + halfWidth, shoulder);
    path.lineTo(12 + halfWidth, waist);
    path.cubicTo(12 + halfWidth, 16, 12 + inset, 19.5, 12, bottom);
    path.cubicTo(12 - inset, 19.5, 12 - halfWidth, 16, 12 - halfWidth, waist);
    path.lineTo(12 - halfWidth, shoulder);
    path.closeSubpath();
    return path;
}

QPainterPath lockShield() {
    // The shackle runs up from the body's top at y 11 to a curve peaking near y 8.
    QPainterPath path = shieldOutline(2.5, 8, 5.5, 11, 4.5, 21.5);
    path.addRect(QRectF(9, 11, 6, 5));
    path.moveTo(10, 11);
    path.lineTo(10, 9.5);
    path.cubicTo(10, 7.5, 14, 7.5, 14, 9.5);
    path.lineTo(14, 11);
    return path;
}

// Both parts are built around the origin and then moved into place, so the rotations pivot on
// their own centres.
QPainterPath wrenchAndScrewdriver() {
    QPainterPath path;
    // The wrench, from the lower left to an open jaw at the upper right.
    QPainterPath wrench;
    wrench.addRoundedRect(QRectF(-1.5, -8, 3, 14), 1.5, 1.5);
    wrench.addEllipse(QPointF(0, -9), 3.5, 3.5);
    QPainterPath jaw;
    // The head ring spans y -12.5 to -5.5 around (0, -9). Subtracting the rect from -13 to -9 cuts
    // an open slot into its top half.
    jaw.addRect(QRectF(-1.2, -13, 2.4, 4));
    wrench = wrench.subtracted(jaw);
    QTransform wrenchPlace;
    wrenchPlace.translate(12, 13);
    wrenchPlace.rotate(45);
    path.addPath(wrenchPlace.map(wrench));
    // The screwdriver crossing it the other way.
    QPainterPath driver;
    driver.addRoundedRect(QRectF(-2, 2, 4, 8), 1.5, 1.5);
    driver.addRect(QRectF(-0.8, -10, 1.6, 12));
    QTransform driverPlace;
    driverPlace.translate(12, 12);
    driverPlace.rotate(-45);
    path.addPath(driverPlace.map(driver));
    // WindingFill makes overlapping subpaths fill as one, instead of cancelling into holes under
    // the odd-even rule.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Down: the tail is at 4, the tip at 20, and the wings meet it from y 14, 6 above the tip. Up
// mirrors this.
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

// Scale shrinks the tick about the centre, but the start point's y stays at 12. At 0.8 the tick
// spans x 8.4 to 15.84.
QPainterPath tick(qreal scale = 1) {
    QPainterPath path;
    path.moveTo(12 - 4.5 * scale, 12);
    path.lineTo(12 - 1.2 * scale, 12 + 3.3 * scale);
    path.lineTo(12 + 4.8 * scale, 12 - 3.5 * scale);
    return path;
}

// The dashboard cards' symbols, stroked at 2 of the 24 by 24 box.
SymbolPath cardPath(Symbol symbol) {
    SymbolPath d;
    // The stroke is 2 in design units for every case here. A symbol this switch does not list
    // keeps an empty path, so nothing is drawn for it.
    d.stroke = 2.0;
    QPainterPath& p = d.path;
    switch (symbol) {
    case Symbol::boltFill: {
        p.moveTo(13.5, 2);
        p.lineTo(5, 13.5);
        p.lineTo(11, 13.5);
        p.lineTo(10, 22);
        p.lineTo(19, 10);
        p.lineTo(13, 10);
        p.closeSubpath();
        d.filled = true;
        break;
    }
    case Symbol::gamecontrollerFill: {
        p.addRoundedRect(QRectF(2.5, 7, 19, 11), 5.5, 5.5);
        QPainterPath holes;
        holes.addRect(QRectF(6, 11.8, 5, 1.6));
        holes.addRect(QRectF(7.7, 10.1, 1.6, 5));
        holes.addEllipse(QPointF(16, 11.2), 1.1, 1.1);
        holes.addEllipse(QPointF(18, 13.6), 1.1, 1.1);
        // The plus (two crossing rects) and the two button dots are cut out of the filled body.
        p = p.subtracted(holes);
        d.filled = true;
        break;
    }
    case Symbol::sparkles: {
        // Each star is four quadratic curves pulled toward its centre, which makes a concave
        // four-pointed sparkle of radius r.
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
        break;
    }
    case Symbol::speedometer: {
        // The rect's centre is (12, 14), which is where the needle starts. Qt angles run
        // counterclockwise from 3 o'clock, so 200° swept by -220° ends at -20°, leaving the gap at
        // the bottom.
        p.arcMoveTo(QRectF(3, 5, 18, 18), 200);
        p.arcTo(QRectF(3, 5, 18, 18), 200, -220);
        p.moveTo(12, 14);
        p.lineTo(16.5, 9);
        break;
    }
    case Symbol::network: {
        p.addEllipse(QPointF(12, 5), 2.2, 2.2);
        p.addEllipse(QPointF(5, 18.5), 2.2, 2.2);
        p.addEllipse(QPointF(19, 18.5), 2.2, 2.2);
        p.moveTo(12, 7.2);
        p.lineTo(12, 12);
        p.moveTo(5, 16.3);
        p.lineTo(5, 12);
        p.lineTo(19, 12);
        p.lineTo(19, 16.3);
        break;
    }
    case Symbol::checkmarkShield: {
        p = shieldOutline(3, 7.5, 6, 11.5, 4, 21);
        p.addPath(tick(0.8));
        break;
    }
    case Symbol::clock: {
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 6.5);
        p.lineTo(12, 12);
        p.lineTo(16, 14.5);
        break;
    }
    case Symbol::arrowClockwise: {
        // The arc starts near the top at 80° and sweeps 300°, leaving a 60° gap between 20° and
        // 80°. The head near (12, 4) sits at the arc's start.
        p.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 80);
        p.arcTo(QRectF(3.5, 3.5, 17, 17), 80, 300);
        p.moveTo(11.5, 1.5);
        p.lineTo(14.5, 3.9);
        p.lineTo(12, 6.6);
        break;
    }
    case Symbol::checkmarkCircle: {
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.addPath(tick());
        break;
    }
    case Symbol::arrowDown: {
        p = arrow(true);
        break;
    }
    case Symbol::arrowUp: {
        p = arrow(false);
        break;
    }
    default:
        break;
    }
    return d;
}

// A shield as fractions of r: its point at 4% from the top, shoulders at 12% and 88% of the width,
// and its tip at 96% of the height.
QPainterPath shieldPath(const QRectF& r) {
    QPainterPath p;
    const qreal w = r.width();
    const qreal h = r.height();
    p.moveTo(r.left() + w * 0.5, r.top() + h * 0.04);
    p.lineTo(r.left() + w * 0.88, r.top() + h * 0.18);
    p.cubicTo(r.left() + w * 0.88, r.top() + h * 0.62, r.left() + w * 0.7, r.top() + h * 0.84,
              r.left() + w * 0.5, r.top() + h * 0.96);
    p.cubicTo(r.left() + w * 0.3, r.top() + h * 0.84, r.left() + w * 0.12, r.top() + h * 0.62,
              r.left() + w * 0.12, r.top() + h * 0.18);
    p.closeSubpath();
    return p;
}

QPointF at(const QRectF& r, qreal x, qreal y) {
    // For r = (0, 0, 20, 20), at(r, 0.5, 0.06) gives (10, 1.2).
    return {r.left() + r.width() * x, r.top() + r.height() * y};
}

// The line drawings to the proportions of the square in `box`; false for the other symbols.
bool paintLineDrawing(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color, qreal weight,
                      std::optional<qreal> stroke) {
    // Fits the largest centred square: a 30 by 20 box gives side 20, from x 5 to 25.
    const qreal side = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Unless stroke is given, the width is 9% of the side times weight, at least 1: side 20 gives
    // 1.8.
    QPen pen(color, stroke ? *stroke : std::max<qreal>(1.0, side * 0.09 * weight), Qt::SolidLine,
             Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    bool drawn = true;
    switch (symbol) {
    case Symbol::power: {
        const QRectF ring = r.adjusted(side * 0.14, side * 0.16, -side * 0.14, -side * 0.12);
        // drawArc takes sixteenths of a degree. The arc starts at 130° and sweeps 280°, leaving an
        // 80° gap around the top where the vertical line stands.
        painter.drawArc(ring, (90 + 40) * 16, (360 - 80) * 16);
        painter.drawLine(at(r, 0.5, 0.06), at(r, 0.5, 0.5));
        break;
    }
    case Symbol::checkShield:
    case Symbol::exclamationShield:
        painter.drawPath(shieldPath(r));
        if (symbol == Symbol::checkShield) {
            painter.drawPolyline(QPolygonF{at(r, 0.34, 0.5), at(r, 0.46, 0.62), at(r, 0.67, 0.38)});
        } else {
            painter.drawLine(at(r, 0.5, 0.28), at(r, 0.5, 0.56));
            painter.drawPoint(at(r, 0.5, 0.72));
        }
        break;
    case Symbol::xmark:
        painter.drawLine(at(r, 0.2, 0.2), at(r, 0.8, 0.8));
        painter.drawLine(at(r, 0.8, 0.2), at(r, 0.2, 0.8));
        break;
    case Symbol::shieldLock:
    case Symbol::shieldLockFill: {
        const QPainterPath shield = shieldPath(r);
        if (symbol == Symbol::shieldLockFill) {
            painter.fillPath(shield, color);
            // The filled variant paints the shield in the colour, then draws the lock in a fixed
            // dark colour on top.
            pen.setColor(QColor(26, 13, 20));
            painter.setPen(pen);
        } else {
            painter.drawPath(shield);
        }
        const QRectF body(at(r, 0.37, 0.46), at(r, 0.63, 0.68));
        painter.drawRect(body);
        // The shackle is the top half of an ellipse centred at y 0.45, so its ends sit just above
        // the body's top at 0.46.
        painter.drawArc(QRectF(at(r, 0.41, 0.3), at(r, 0.59, 0.6)), 0, 180 * 16);
        break;
    }
    case Symbol::laptop: {
        painter.drawRoundedRect(QRectF(at(r, 0.16, 0.2), at(r, 0.84, 0.68)), side * 0.05, side * 0.05);
        painter.drawLine(at(r, 0.04, 0.8), at(r, 0.96, 0.8));
        break;
    }
    case Symbol::tick:
        painter.drawPolyline(QPolygonF{at(r, 0.18, 0.52), at(r, 0.42, 0.76), at(r, 0.84, 0.26)});
        break;
    case Symbol::chevronUp:
        painter.drawPolyline(QPolygonF{at(r, 0.22, 0.64), at(r, 0.5, 0.36), at(r, 0.78, 0.64)});
        break;
    case Symbol::chevronDown:
        painter.drawPolyline(QPolygonF{at(r, 0.22, 0.36), at(r, 0.5, 0.64), at(r, 0.78, 0.36)});
        break;
    case Symbol::eye:
    case Symbol::eyeSlash: {
        QPainterPath lid;
        lid.moveTo(at(r, 0.06, 0.5));
        lid.quadTo(at(r, 0.5, 0.1), at(r, 0.94, 0.5));
        lid.quadTo(at(r, 0.5, 0.9), at(r, 0.06, 0.5));
        painter.drawPath(lid);
        painter.drawEllipse(at(r, 0.5, 0.5), side * 0.12, side * 0.12);
        if (symbol == Symbol::eyeSlash)
            painter.drawLine(at(r, 0.14, 0.12), at(r, 0.86, 0.88));
        break;
    }
    case Symbol::lines3:
        for (qreal y : {0.3, 0.5, 0.7})
            painter.drawLine(at(r, 0.18, y), at(r, 0.82, y));
        break;
    case Symbol::sliders:
        for (auto [y, knob] : {std::pair{0.28, 0.66}, std::pair{0.5, 0.34}, std::pair{0.72, 0.58}}) {
            painter.drawLine(at(r, 0.1, y), at(r, 0.9, y));
            painter.setBrush(color);
            // Each knob is filled, then the brush is cleared, so the next line draws unfilled.
            painter.drawEllipse(at(r, knob, y), side * 0.07, side * 0.07);
            painter.setBrush(Qt::NoBrush);
        }
        break;
    default:
        drawn = false;
        break;
    }
    painter.restore();
    return drawn;
}

// The small fixed-stroke drawings, in `box` as given; false for the other symbols. `stroke` replaces
// the drawing's own pen width times `weight`.
bool paintBoxDrawing(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour,
                     std::optional<qreal> stroke, qreal weight) {
    // A given stroke replaces the drawing's own width times weight.
    const auto width = [&](qreal own) { return stroke ? *stroke : own * weight; };
    const QPointF c = box.center();
    const qreal r = box.width() / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    bool drawn = true;
    // The first switch sets the pen and decides whether the symbol belongs here; the second draws
    // it. An unlisted symbol returns false with nothing drawn.
    switch (symbol) {
    case Symbol::tabBranch:
    case Symbol::tabPerson:
    case Symbol::tabBell:
    case Symbol::tabSliders:
    case Symbol::tabInfo:
        painter.setPen(QPen(colour, width(1.3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case Symbol::badgeClock:
        painter.setPen(QPen(colour, width(1.5)));
        break;
    case Symbol::badgeTick:
    case Symbol::badgeCross:
        painter.setPen(QPen(colour, width(1.8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case Symbol::cardCheckmark: {
        // The pen is a sixth of the box width: 18 gives 3.
        QPen pen(colour, width(box.width() / 6));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        break;
    }
    default:
        drawn = false;
        break;
    }
    switch (symbol) {
    case Symbol::tabBranch:
        painter.drawLine(QPointF(c.x(), box.bottom()), QPointF(c.x(), c.y()));
        painter.drawLine(QPointF(c.x(), c.y()), QPointF(box.left() + 1, box.top() + 1));
        painter.drawLine(QPointF(c.x(), c.y()), QPointF(box.right() - 1, box.top() + 1));
        break;
    case Symbol::tabPerson:
        painter.drawEllipse(c, r - 0.5, r - 0.5);
        painter.drawEllipse(QPointF(c.x(), c.y() - r * 0.25), r * 0.3, r * 0.3);
        break;
    case Symbol::tabBell: {
        QPainterPath bell;
        bell.moveTo(box.left() + 1, box.bottom() - 2);
        bell.lineTo(box.right() - 1, box.bottom() - 2);
        bell.quadTo(c.x() + r * 0.5, c.y(), c.x() + r * 0.5, box.top() + 3);
        bell.quadTo(c.x(), box.top(), c.x() - r * 0.5, box.top() + 3);
        bell.quadTo(c.x() - r * 0.5, c.y(), box.left() + 1, box.bottom() - 2);
        painter.drawPath(bell);
        painter.drawPoint(QPointF(c.x(), box.bottom()));
        break;
    }
    case Symbol::tabSliders:
        for (int i = 0; i < 3; ++i) {
            // The three rows sit 2 inside the top and bottom edges: a 14 high box at top 0 gives y
            // 2, 7 and 12. The middle knob sits at 70% of the width and the outer two at 30%.
            const qreal y = box.top() + 2 + i * (box.height() - 4) / 2.0;
            painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
            const qreal knob = box.left() + (i == 1 ? box.width() * 0.7 : box.width() * 0.3);
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(knob, y), 1.5, 1.5);
            painter.setBrush(Qt::NoBrush);
        }
        break;
    case Symbol::tabInfo:
        painter.drawEllipse(c, r - 0.5, r - 0.5);
        painter.drawLine(QPointF(c.x(), c.y() - 0.5), QPointF(c.x(), c.y() + r * 0.5));
        painter.drawPoint(QPointF(c.x(), c.y() - r * 0.45));
        break;
    case Symbol::badgeClock:
        painter.drawEllipse(box);
        // Hand lengths are fixed at 4.5 and 3.5, whatever the box size.
        painter.drawLine(c, c + QPointF(0, -4.5));
        painter.drawLine(c, c + QPointF(3.5, 0));
        break;
    case Symbol::badgeTick:
        painter.drawPolyline(QPolygonF({c + QPointF(-3.5, 0), c + QPointF(-1, 2.8), c + QPointF(3.8, -2.8)}));
        break;
    case Symbol::badgeCross:
        painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
        painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
        break;
    case Symbol::cardCheckmark: {
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.15, box.top() + box.height() * 0.55);
        path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.8);
        path.lineTo(box.left() + box.width() * 0.88, box.top() + box.height() * 0.22);
        painter.drawPath(path);
        break;
    }
    default:
        break;
    }
    painter.restore();
    return drawn;
}

// The tray icon's shield and check, in a 64 by 64 box.
QPainterPath trayShield() {
    // Drawn in a 64 by 64 box: the shoulders at 9 and 55, the tip at y 59.
    QPainterPath path;
    path.moveTo(32, 5);
    path.lineTo(55, 13);
    path.cubicTo(55, 36, 47, 50, 32, 59);
    path.cubicTo(17, 50, 9, 36, 9, 13);
    path.closeSubpath();
    return path;
}

QPainterPath trayCheck() {
    QPainterPath path;
    path.moveTo(21, 24);
    path.lineTo(32, 44);
    path.lineTo(43, 24);
    return path;
}

} // namespace

// The listed symbols have fixed paths here; the second field marks a filled shape. Everything else
// goes to cardPath.
SymbolPath symbolPath(Symbol symbol) {
    switch (symbol) {
    case Symbol::globe:
        return {globe(), false};
    case Symbol::checkmark:
        return {checkmark(), false};
    case Symbol::bell:
        return {bell(), false};
    case Symbol::gearshape:
        return {gearshape(), false};
    case Symbol::waveformPathEcg:
        return {waveformPathEcg(), false};
    case Symbol::lockShield:
        return {lockShield(), false};
    case Symbol::wrenchAndScrewdriver:
        return {wrenchAndScrewdriver(), true};
    case Symbol::trayShield:
        return {trayShield(), true, 0, 64};
    case Symbol::trayCheck:
        return {trayCheck(), false, 6, 64};
    default:
        return cardPath(symbol);
    }
}

// Each helper returns true only for symbols it draws, so the first one that handles the symbol
// ends the call. weight scales the pens of the first two; the path fallback draws at the shape's
// own stroke.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour, qreal weight) {
    if (paintLineDrawing(painter, symbol, box, colour, weight, std::nullopt))
        return;
    if (paintBoxDrawing(painter, symbol, box, colour, std::nullopt, weight))
        return;
    const SymbolPath shape = symbolPath(symbol);
    paintSymbolPath(painter, shape, box, colour, shape.stroke);
}

void paintSymbolStroked(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour,
                        qreal strokeWidth) {
    // strokeWidth replaces the computed pen width in the line and box drawings.
    if (paintLineDrawing(painter, symbol, box, colour, 1.0, strokeWidth))
        return;
    if (paintBoxDrawing(painter, symbol, box, colour, strokeWidth, 1.0))
        return;
    const SymbolPath shape = symbolPath(symbol);
    paintSymbolPath(painter, shape, box, colour, shape.stroke);
}

void paintSymbolPath(QPainter& painter, const SymbolPath& shape, const QRectF& box, const QColor& colour,
                     qreal strokeWidth) {
    const qreal side = qMin(box.width(), box.height());
    // Scales the design box to the side; the pen is scaled too, because its width is in design
    // units. A 19 side on a 24 box gives about 0.79, so a stroke of 2 draws about 1.58 px wide.
    const qreal scale = side / shape.box;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moves the origin to the top-left of the centred square, so the design box maps onto it.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(scale, scale);
    if (shape.filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        QPen pen(colour, strokeWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(shape.path);
    painter.restore();
}

int symbolSideForText(int points) {
    // A 16 pt text gives 19.2, rounded to 19.
    return qRound(points * 1.2);
}

// This form draws the symbol at the widget's full side.
SymbolView::SymbolView(Symbol symbol, const QColor& colour, int side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolSize(side), m_colour(colour) {
    setFixedSize(side, side);
}

// This form sets the symbol's drawn size apart from the widget's side.
SymbolView::SymbolView(Symbol symbol, qreal symbolSize, int side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolSize(symbolSize) {
    setFixedSize(side, side);
}

void SymbolView::setSymbol(Symbol symbol, const QColor& colour) {
    m_symbol = symbol;
    m_colour = colour;
    update();
}

// The tile appears only while fill is a valid colour.
void SymbolView::setTile(const QColor& fill, qreal radius) {
    m_tile = fill;
    m_radius = radius;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn only when m_tile holds a valid colour; otherwise the symbol sits on the parent's
    // background.
    if (m_tile.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_tile);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    const QPointF c = QRectF(rect()).center();
    // The symbol's square is centred in the widget, whatever its size relative to the side.
    paintSymbol(p, m_symbol,
                QRectF(c.x() - m_symbolSize / 2, c.y() - m_symbolSize / 2, m_symbolSize, m_symbolSize),
                m_colour);
}
