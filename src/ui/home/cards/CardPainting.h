#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// Painting helpers shared by the cards.
namespace cardpaint {

// A rounded rectangle filled and outlined inside `rect` (the outline stays within it).
void roundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
                qreal strokeWidth);
// One line of text in a box, elided in the middle when it does not fit.
void textLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& colour, Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideRight);
// A circle with a checkmark cut from it.
void checkmarkCircle(QPainter& painter, const QRectF& box, const QColor& colour, const QColor& mark);

} // namespace cardpaint

// A panel on a rounded fill with an outline; its children lay out inside.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(qreal radius, QColor fill, QColor stroke, qreal strokeWidth, QWidget* parent = nullptr);
    void setColours(const QColor& fill, const QColor& stroke, qreal strokeWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth;
};
