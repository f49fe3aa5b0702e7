/*
 * Draws a small set of line symbols into the largest square centred in the given box, with every
 * coordinate a fraction of that square taken through `at`, so each symbol scales with the box and
 * is never stretched. The pen's width follows the square's side and the weight. The painter is
 * saved first and restored at the end, so the pen and brush changes a symbol makes stay inside the
 * call.
 */
#include "ui/home/HomeSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

QPainterPath shieldPath(const QRectF& r) {
    // The outline runs from the top point down to the right shoulder, curves to the bottom tip,
    // curves up to the left shoulder, and closes back to the top.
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
    return {r.left() + r.width() * x, r.top() + r.height() * y};
}

} // namespace

void paintHomeSymbol(QPainter& painter, HomeSymbol symbol, const QRectF& box, const QColor& color,
                     qreal weight) {
    const qreal side = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is 9 % of the side times the weight, and at least 1: a side of 20 at weight 1.5
    // gives 2.7.
    QPen pen(color, std::max<qreal>(1.0, side * 0.09 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case HomeSymbol::power: {
        const QRectF ring = r.adjusted(side * 0.14, side * 0.16, -side * 0.14, -side * 0.12);
        // Qt starts angles at three o'clock and counts them anticlockwise in sixteenths: this arc
        // starts at 130 degrees and runs 280, leaving an 80-degree gap about twelve o'clock for
        // the stem.
        painter.drawArc(ring, (90 + 40) * 16, (360 - 80) * 16);
        painter.drawLine(at(r, 0.5, 0.06), at(r, 0.5, 0.5));
        break;
    }
    case HomeSymbol::checkShield:
    case HomeSymbol::exclamationShield:
        painter.drawPath(shieldPath(r));
        if (symbol == HomeSymbol::checkShield) {
            painter.drawPolyline(QPolygonF{at(r, 0.34, 0.5), at(r, 0.46, 0.62), at(r, 0.67, 0.38)});
        } else {
            painter.drawLine(at(r, 0.5, 0.28), at(r, 0.5, 0.56));
            // With the round cap, a single point is drawn as a dot as wide as the pen.
            painter.drawPoint(at(r, 0.5, 0.72));
        }
        break;
    case HomeSymbol::xmark:
        painter.drawLine(at(r, 0.2, 0.2), at(r, 0.8, 0.8));
        painter.drawLine(at(r, 0.8, 0.2), at(r, 0.2, 0.8));
        break;
    case HomeSymbol::lockShield:
    case HomeSymbol::lockShieldFill: {
        const QPainterPath shield = shieldPath(r);
        if (symbol == HomeSymbol::lockShieldFill) {
            painter.fillPath(shield, color);
            // The filled variant draws the lock in this fixed colour over the filled shield
            // instead of in `color`; restore at the end puts the painter's pen back.
            pen.setColor(QColor(26, 13, 20));
            painter.setPen(pen);
        } else {
            painter.drawPath(shield);
        }
        const QRectF body(at(r, 0.37, 0.46), at(r, 0.63, 0.68));
        painter.drawRect(body);
        // The shackle is the upper half, 0 to 180 degrees, of an ellipse whose middle lies at
        // 0.45, just above the body's top at 0.46.
        painter.drawArc(QRectF(at(r, 0.41, 0.3), at(r, 0.59, 0.6)), 0, 180 * 16);
        break;
    }
    case HomeSymbol::laptop: {
        painter.drawRoundedRect(QRectF(at(r, 0.16, 0.2), at(r, 0.84, 0.68)), side * 0.05, side * 0.05);
        painter.drawLine(at(r, 0.04, 0.8), at(r, 0.96, 0.8));
        break;
    }
    case HomeSymbol::checkmark:
        painter.drawPolyline(QPolygonF{at(r, 0.18, 0.52), at(r, 0.42, 0.76), at(r, 0.84, 0.26)});
        break;
    case HomeSymbol::chevronUp:
        painter.drawPolyline(QPolygonF{at(r, 0.22, 0.64), at(r, 0.5, 0.36), at(r, 0.78, 0.64)});
        break;
    case HomeSymbol::chevronDown:
        painter.drawPolyline(QPolygonF{at(r, 0.22, 0.36), at(r, 0.5, 0.64), at(r, 0.78, 0.36)});
        break;
    case HomeSymbol::eye:
    case HomeSymbol::eyeSlash: {
        QPainterPath lid;
        lid.moveTo(at(r, 0.06, 0.5));
        lid.quadTo(at(r, 0.5, 0.1), at(r, 0.94, 0.5));
        lid.quadTo(at(r, 0.5, 0.9), at(r, 0.06, 0.5));
        painter.drawPath(lid);
        painter.drawEllipse(at(r, 0.5, 0.5), side * 0.12, side * 0.12);
        if (symbol == HomeSymbol::eyeSlash)
            painter.drawLine(at(r, 0.14, 0.12), at(r, 0.86, 0.88));
        break;
    }
    case HomeSymbol::lines3:
        for (qreal y : {0.3, 0.5, 0.7})
            painter.drawLine(at(r, 0.18, y), at(r, 0.82, y));
        break;
    case HomeSymbol::sliders:
        for (auto [y, knob] : {std::pair{0.28, 0.66}, std::pair{0.5, 0.34}, std::pair{0.72, 0.58}}) {
            painter.drawLine(at(r, 0.1, y), at(r, 0.9, y));
            painter.setBrush(color);
            // Each knob is a filled disc of radius 7 % of the side, sitting on its track at 0.66,
            // 0.34 and 0.58 across.
            painter.drawEllipse(at(r, knob, y), side * 0.07, side * 0.07);
            painter.setBrush(Qt::NoBrush);
        }
        break;
    }
    painter.restore();
}
