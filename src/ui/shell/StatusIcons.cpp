#include "ui/shell/StatusIcons.h"

#include "config/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

// A shield in a 64-unit square.
QPainterPath shieldPath() {
    QPainterPath path;
    path.moveTo(32, 5);
    path.lineTo(55, 13);
    path.cubicTo(55, 36, 47, 50, 32, 59);
    path.cubicTo(17, 50, 9, 36, 9, 13);
    path.closeSubpath();
    return path;
}

QPainterPath checkV() {
    QPainterPath path;
    path.moveTo(21, 24);
    path.lineTo(32, 44);
    path.lineTo(43, 24);
    return path;
}

} // namespace

QImage paintStatusIcon(StatusIconKind kind, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    const bool full = kind == StatusIconKind::full;
    const QColor body = full ? Theme::blue() : QColor(0x9AA4B8);
    painter.setOpacity(full ? 1.0 : 0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawPath(shieldPath());
    painter.setOpacity(1.0);

    if (kind == StatusIconKind::full || kind == StatusIconKind::dimmed) {
        QPen pen(QColor(0xFFFFFF), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(checkV());
        return image;
    }
    // Three dots; the frame's own dot is lit.
    const int lit = kind == StatusIconKind::dot1 ? 0 : kind == StatusIconKind::dot2 ? 1 : 2;
    const std::array<double, 3> xs{21, 32, 43};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(i == lit ? QColor(0xFFFFFF) : QColor(255, 255, 255, 110));
        painter.drawEllipse(QPointF(xs[static_cast<std::size_t>(i)], 30), 5, 5);
    }
    return image;
}

QIcon statusIcon(StatusIconKind kind) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(paintStatusIcon(kind, size)));
    return icon;
}
