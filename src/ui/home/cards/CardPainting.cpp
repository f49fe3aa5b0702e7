/*
 * Painting helpers shared by the cards, plus RoundedPanel, a widget that paints its own rounded
 * box with them.
 */
#include "ui/home/cards/CardPainting.h"

#include "ui/common/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace cardpaint {

void roundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
                qreal strokeWidth) {
    // save and restore give the caller back its pen, brush and render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (strokeWidth > 0) {
        // A pen is centred on its path, so insetting by half the stroke keeps the outline inside
        // rect. Example: width 2 gives inset 1, and the radius shrinks by 1 to stay concentric.
        const qreal inset = strokeWidth / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, strokeWidth));
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

void textLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& colour, Qt::Alignment alignment, Qt::TextElideMode elide) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    // The text is elided to the box width. The painter's font and pen stay changed afterwards.
    painter.drawText(box, int(alignment | Qt::TextSingleLine), metrics.elidedText(text, elide, box.width()));
}

void checkmarkCircle(QPainter& painter, const QRectF& box, const QColor& colour, const QColor& mark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(box);
    painter.restore();
    // The checkmark is inset 22% of the size on each side and stroked at an eighth of the width; a
    // 16 px box gives a 3.52 px inset and a 2 px stroke.
    paintSymbolStroked(
        painter, Symbol::cardCheckmark,
        box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22),
        mark, box.width() / 8);
}

} // namespace cardpaint

RoundedPanel::RoundedPanel(qreal radius, QColor fill, QColor stroke, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_stroke(std::move(stroke)),
      m_strokeWidth(strokeWidth) {}

void RoundedPanel::setColours(const QColor& fill, const QColor& stroke, qreal strokeWidth) {
    // Identical colours and width cause no repaint.
    if (fill == m_fill && stroke == m_stroke && strokeWidth == m_strokeWidth)
        return;
    m_fill = fill;
    m_stroke = stroke;
    m_strokeWidth = strokeWidth;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cardpaint::roundedBox(painter, QRectF(rect()), m_radius, m_fill, m_stroke, m_strokeWidth);
}
