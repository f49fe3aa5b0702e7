/*
 * Paints the status item's images with QPainter into transparent square images, drawing in a
 * 64-unit space that is scaled to the requested pixel size. Full and dimmed show the shield with a
 * check; the three animation frames show the shield with three dots, one of them lit. statusIcon
 * gathers one painted image per tray size into a QIcon.
 */
#include "ui/shell/StatusIcons.h"

#include "config/Theme.h"
#include "ui/common/Symbols.h"

#include <QPainter>
#include <array>

QImage paintStatusIcon(StatusIconKind kind, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit drawing space onto the image: for size 16 the factor is 0.25, so the
    // 64-unit box fills 16 pixels.
    painter.scale(size / 64.0, size / 64.0);

    const bool full = kind == StatusIconKind::full;
    const QColor body = full ? Theme::blue() : QColor(0x9AA4B8);
    // Drawn in 64 units, scaled above.
    const QRectF box(0, 0, 64, 64);
    // Only full draws the shield opaque in the theme colour; dimmed and every dot frame draw it
    // grey at 0.55 opacity.
    painter.setOpacity(full ? 1.0 : 0.55);
    paintSymbol(painter, Symbol::trayShield, box, body);
    painter.setOpacity(1.0);

    if (kind == StatusIconKind::full || kind == StatusIconKind::dimmed) {
        paintSymbol(painter, Symbol::trayCheck, box, QColor(0xFFFFFF));
        return image;
    }
    // Three dots; the frame's own dot is lit.
    painter.setPen(Qt::NoPen);
    // dot1 lights index 0 and dot2 index 1; anything else lights index 2, which here can only be
    // dot3, since full and dimmed have already returned.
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
