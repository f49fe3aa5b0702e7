#include "ui/common/Symbols.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr qreal kBox = 24.0;
constexpr qreal kStroke = 1.8;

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
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    return path;
}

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

QPainterPath lockShield() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(20, 5.5);
    path.lineTo(20, 11);
    path.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
    path.cubicTo(7.5, 19.5, 4, 16, 4, 11);
    path.lineTo(4, 5.5);
    path.closeSubpath();
    path.addRect(QRectF(9, 11, 6, 5));
    path.moveTo(10, 11);
    path.lineTo(10, 9.5);
    path.cubicTo(10, 7.5, 14, 7.5, 14, 9.5);
    path.lineTo(14, 11);
    return path;
}

QPainterPath wrenchAndScrewdriver() {
    QPainterPath path;
    // The wrench, from the lower left to an open jaw at the upper right.
    QPainterPath wrench;
    wrench.addRoundedRect(QRectF(-1.5, -8, 3, 14), 1.5, 1.5);
    wrench.addEllipse(QPointF(0, -9), 3.5, 3.5);
    QPainterPath jaw;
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
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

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
    }
    return {};
}

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour) {
    paintSymbolPath(painter, symbolPath(symbol), box, colour, kStroke);
}

void paintSymbolPath(QPainter& painter, const SymbolPath& shape, const QRectF& box, const QColor& colour,
                     qreal strokeWidth) {
    const qreal side = qMin(box.width(), box.height());
    const qreal scale = side / kBox;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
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
