#include "ui/common/QVCard.h"

#include "config/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

QVCard::QVCard(QWidget* content, QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(content);
}

void QVCard::setContent(QWidget* content) {
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content.data();
    }
    m_content = content;
    if (!content)
        return;
    const bool grows = content->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    m_layout->addWidget(content, 0, grows ? Qt::Alignment() : (Qt::AlignLeading | Qt::AlignVCenter));
}

// The padding is wider than the corner's inset (18 * (1 - 1/sqrt 2) < 14), so the content always lies
// inside the rounded shape and the card needs no clip mask.
void QVCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    // The outline is stroked on the card's edge and clipped to it, so only its inner half shows:
    // fill the whole shape with the stroke colour, then the inside with the card fill.
    const QRectF outer = QRectF(rect());
    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, kCornerRadius, kCornerRadius);
    painter.fillPath(outerPath, Theme::stroke());

    const qreal inset = kStrokeWidth / 2.0;
    QPainterPath innerPath;
    innerPath.addRoundedRect(outer.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                             kCornerRadius - inset);
    painter.fillPath(innerPath, Theme::cardFill());
}
