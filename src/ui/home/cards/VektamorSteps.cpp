/*
 * Paints the connection steps: a fixed-height strip of four stage cells, each a label over a state
 * pill, and a timeline card of badged rows under a progress bar. Both views keep the model built
 * from the last snapshot and paint everything from it in paintEvent, so apply only stores the
 * model and asks for a repaint. VektamorStepsBlock stacks the strip over the timeline card. It
 * shows the card only while the store reports it is connecting, and checks again on each store
 * change.
 */
#include "ui/home/cards/VektamorSteps.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/common/QVCard.h"
#include "ui/home/HomePainting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QFont stripLabelFont() {
    return homeFont(13, QFont::Bold);
}
QFont pillFont() {
    return homeFont(12, QFont::DemiBold);
}

} // namespace

void paintStripBackground(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, withOpacity(QColor(23, 34, 60), 0.85));
    gradient.setColorAt(1, withOpacity(QColor(9, 14, 26), 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(rect, 18, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(QColor(125, 160, 220), 0.22), 1));
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
    p.restore();
}

void paintStripDivider(QPainter& p, const QRectF& rect) {
    p.fillRect(rect, withOpacity(QColor(125, 160, 220), 0.16));
}

void paintStepPill(QPainter& p, const QPointF& centre, VektamorStepState state) {
    const StepPillStyle style = stepPillStyle(state);
    const qreal textW = textWidth(style.text, pillFont());
    // Pill width is 8 padding, a 6-pixel dot, a 5 gap, the text and 8 more padding. With text 40
    // wide that is 67, centred on centre.x.
    const qreal w = 8 + 6 + 5 + textW + 8;
    // The pill is 22 high and centred vertically, so its top is centre.y - 11.
    const QRectF pill(centre.x() - w / 2, centre.y() - 11, w, 22);
    paintCapsule(p, pill, style.fill, style.stroke);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style.dot);
    // The dot's left edge is 8 in, matching the first padding, and it is centred on centre.y.
    p.drawEllipse(QRectF(pill.left() + 8, centre.y() - 3, 6, 6));
    p.restore();
    // The text starts at 19 (8 + 6 + 5) and gets one pixel more than its measured width.
    paintLine(p, QRectF(pill.left() + 19, pill.top(), textW + 1, 22), style.text, pillFont(), style.textColor,
              Qt::AlignLeft | Qt::AlignVCenter);
}

VektamorStepsStrip::VektamorStepsStrip(VektamorStore* store, QWidget* parent) : StoreView(store, parent) {
    setObjectName(QStringLiteral("stepsStrip"));
    // Height is 12 top margin, one label line, a 6 gap, the 22 pill and 12 bottom margin.
    // paintEvent places the pill centre at 12 + label + 6 + 11, which matches this sum.
    setFixedHeight(int(12 + QFontMetricsF(stripLabelFont()).height() + 6 + 22 + 12));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void VektamorStepsStrip::apply(const StoreSnapshot& snapshot) {
    m_cells = stripCells(snapshot);
    QStringList spoken;
    for (const StripCell& cell : m_cells)
        spoken << cell.label + QStringLiteral(" ") + stepPillStyle(cell.state).text;
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    update();
}

void VektamorStepsStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    paintStripBackground(p, area);
    // Four cells share the width left after three 1-pixel dividers. At 403 wide each cell is 100,
    // starting at x 0, 101, 202 and 303.
    const qreal cellW = (area.width() - 3) / 4;
    const qreal labelH = QFontMetricsF(stripLabelFont()).height();
    for (int i = 0; i < 4; ++i) {
        const qreal x = area.left() + i * (cellW + 1);
        if (i > 0)
            paintStripDivider(p, QRectF(x - 1, area.center().y() - 22, 1, 44));
        const StripCell& cell = m_cells[std::size_t(i)];
        paintLine(p, QRectF(x + 4, 12, cellW - 8, labelH), cell.label, stripLabelFont(), cell.labelColor);
        paintStepPill(p, QPointF(x + cellW / 2, 12 + labelH + 6 + 11), cell.state);
    }
}

namespace {

QFont headerFont() {
    return homeFont(15, QFont::Bold);
}
QFont countFont() {
    return homeFont(12, QFont::Normal);
}
QFont titleFont() {
    return homeFont(13, QFont::DemiBold);
}
QFont detailFont() {
    return homeFont(11, QFont::Normal);
}
qreal rowHeight() {
    return std::max<qreal>(24,
                           QFontMetricsF(titleFont()).height() + 1 + QFontMetricsF(detailFont()).height());
}

} // namespace

VektamorTimelineContent::VektamorTimelineContent(VektamorStore* store, QWidget* parent)
    : StoreView(store, parent) {
    setObjectName(QStringLiteral("timeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed to sizeHint, which always reserves room for four rows.
    setFixedHeight(sizeHint().height());
    refresh();
}

QSize VektamorTimelineContent::sizeHint() const {
    // Header, a 10 gap, the 4-pixel bar, a 10 gap, then four rows with three 10 gaps between them.
    // The width of 300 is only a hint, since the policy expands.
    const qreal h = QFontMetricsF(headerFont()).height() + 10 + 4 + 10 + 4 * rowHeight() + 3 * 10;
    return {300, int(std::ceil(h))};
}

void VektamorTimelineContent::apply(const StoreSnapshot& snapshot) {
    m_model = timelineModel(snapshot);
    update();
}

void VektamorTimelineContent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal headerH = QFontMetricsF(headerFont()).height();
    // The count is measured first, so the header text gets what is left, less an 8-pixel gap.
    const qreal countW = textWidth(m_model.count, countFont()) + 1;
    paintLine(p, QRectF(0, 0, w - countW - 8, headerH), translate(QStringLiteral("What is happening")),
              headerFont(), Theme::text(), Qt::AlignLeft | Qt::AlignVCenter);
    paintLine(p, QRectF(w - countW, 0, countW, headerH), m_model.count, countFont(), Palette::skyText(),
              Qt::AlignRight | Qt::AlignVCenter);
    qreal y = headerH + 10;
    paintCapsule(p, QRectF(0, y, w, 4), Theme::stroke(), QColor());
    // m_model.bar scales the blue fill over the full grey track; 0.5 on a 300 width fills 150.
    paintCapsule(p, QRectF(0, y, w * m_model.bar, 4), Theme::blue(), QColor());
    y += 4 + 10;
    const qreal titleH = QFontMetricsF(titleFont()).height();
    const qreal detailH = QFontMetricsF(detailFont()).height();
    for (const TimelineRow& row : m_model.rows) {
        // The 23-pixel badge is offset half a pixel so its 1-pixel outline falls on whole pixels.
        const QRectF badge(0.5, y + 0.5, 23, 23);
        p.setBrush(row.badgeFill);
        p.setPen(QPen(row.badgeStroke, 1));
        p.drawEllipse(badge);
        if (row.checkmark)
            paintSymbol(p, Symbol::tick, badge.adjusted(7, 7, -7, -7), row.badgeContent, 1.5);
        else
            paintLine(p, badge, row.number, homeFont(11, QFont::Bold), row.badgeContent);
        paintLine(p, QRectF(34, y, w - 34, titleH), row.title, titleFont(), row.titleColor,
                  Qt::AlignLeft | Qt::AlignVCenter);
        paintLine(p, QRectF(34, y + titleH + 1, w - 34, detailH), row.detail, detailFont(),
                  Palette::slateLight(), Qt::AlignLeft | Qt::AlignVCenter);
        // The step is rowHeight plus a 10 gap, as in sizeHint. rowHeight is at least 24, so the
        // 23-pixel badge always fits.
        y += rowHeight() + 10;
    }
}

QVCard* makeTimelineCard(VektamorStore* store, QWidget* parent) {
    auto* card = new QVCard(new VektamorTimelineContent(store), parent);
    card->setObjectName(QStringLiteral("timelineCard"));
    return card;
}

VektamorStepsBlock::VektamorStepsBlock(VektamorStore* store, QWidget* parent)
    : QWidget(parent), m_store(store), m_timeline(makeTimelineCard(store, this)) {
    setObjectName(QStringLiteral("stepsBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new VektamorStepsStrip(store, this));
    column->addWidget(m_timeline);
    // Without a store no changes arrive, and refresh keeps the timeline hidden.
    if (store)
        connect(store, &VektamorStore::changed, this, &VektamorStepsBlock::refresh);
    refresh();
}

void VektamorStepsBlock::refresh() {
    // m_store is a QPointer: once the store is destroyed it reads null here and the timeline is
    // hidden.
    m_timeline->setVisible(m_store && m_store->isConnecting());
}
