#include "ui/home/HomeWidgets.h"

#include "app/VektamorStore.h"
#include "ui/home/HomePainting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

StoreView::StoreView(VektamorStore* store, QWidget* parent) : QWidget(parent), m_store(store) {
    if (store)
        connect(store, &VektamorStore::changed, this, &StoreView::refresh);
}

VektamorStore* StoreView::store() const {
    return m_store.data();
}

void StoreView::refresh() {
    if (m_store)
        apply(homeSnapshot(*m_store));
}

SymbolView::SymbolView(HomeSymbol symbol, qreal symbolSize, int side, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolSize(symbolSize) {
    setFixedSize(side, side);
}

void SymbolView::setSymbol(HomeSymbol symbol, const QColor& color) {
    m_symbol = symbol;
    m_color = color;
    update();
}

void SymbolView::setTile(const QColor& fill, qreal radius) {
    m_tile = fill;
    m_radius = radius;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_tile.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_tile);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    const QPointF c = QRectF(rect()).center();
    paintHomeSymbol(p, m_symbol,
                    QRectF(c.x() - m_symbolSize / 2, c.y() - m_symbolSize / 2, m_symbolSize, m_symbolSize),
                    m_color);
}

HomeSwitch::HomeSwitch(const QColor& tint, QWidget* parent) : QWidget(parent), m_tint(tint) {
    setFixedSize(40, 24);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void HomeSwitch::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void HomeSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSwitch(p, QRectF(rect()), m_on, m_tint, isEnabled());
}

void HomeSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit toggled(!m_on);
    event->accept();
}

void HomeSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        emit toggled(!m_on);
        return;
    }
    QWidget::keyPressEvent(event);
}
