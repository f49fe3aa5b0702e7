/*
 * Paints the dashboard readout strip as four equal cells, each with a label, a centred value with
 * an optional unit, and a short row of bars. ReadoutStrip rebuilds its ReadoutModel from the
 * store's samples on each store change, sets an accessible name from it and schedules a repaint.
 * paintReadoutStrip draws from the model alone. The Signal cell draws the model's check ticks in
 * place of its bars.
 */
#include "ui/home/cards/ReadoutStrip.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/CardPainting.h"
#include "ui/home/cards/VektamorSteps.h"

#include <QPainter>

namespace {

// Bars are 3 px wide with 2 px gaps, centred on centreX and resting on bottom. The count is the
// longer of the two lists; a missing height defaults to 10 and a missing colour uses single. Five
// bars span 5·3 + 4·2 = 23 px, starting 11.5 px left of the centre.
void paintBars(QPainter& painter, qreal centreX, qreal bottom, const std::vector<int>& heights,
               const std::vector<QColor>& colours, const QColor& single) {
    const std::size_t n = std::max(heights.size(), colours.size());
    const qreal width = qreal(n) * 3 + qreal(n ? n - 1 : 0) * 2;
    qreal x = centreX - width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < n; ++i) {
        const qreal h = i < heights.size() ? heights[i] : 10;
        painter.setBrush(i < colours.size() ? colours[i] : single);
        painter.drawRoundedRect(QRectF(x, bottom - h, 3, h), 1.5, 1.5);
        x += 5;
    }
    painter.restore();
}

} // namespace

void paintReadoutStrip(QPainter& painter, const QRectF& box, const ReadoutModel& model) {
    paintStripBackground(painter, box);
    // Three 1 px dividers come out before the split, so a 400 px strip gives cells of 99.25 px.
    const qreal cellWidth = (box.width() - 3) / 4;
    const QFont labelFont = kitFont(11, QFont::DemiBold);
    const QFont valueFont = kitFont(17, QFont::DemiBold);
    const QFont unitFont = kitFont(10);
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        const ReadoutCell& cell = model.cells[i];
        const qreal left = box.left() + qreal(i) * (cellWidth + 1);
        const qreal centre = left + cellWidth / 2;
        if (i > 0)
            paintStripDivider(painter, QRectF(left - 1, box.center().y() - 22, 1, 44));
        qreal y = box.top() + 10;
        cardpaint::textLine(painter, QRectF(left + 4, y, cellWidth - 8, 14), cell.label, labelFont,
                            Palette::slateLight(), Qt::AlignCenter);
        y += 14 + 3;
        // Value and unit are measured together so the pair is centred as one, with 3 px between
        // them.
        const qreal valueWidth = textWidth(cell.value, valueFont);
        const qreal unitWidth = cell.unit.isEmpty() ? 0 : textWidth(cell.unit, unitFont) + 3;
        const qreal start = centre - (valueWidth + unitWidth) / 2;
        const qreal baseline = y + 17;
        painter.setFont(valueFont);
        painter.setPen(cell.valueColor);
        painter.drawText(QPointF(start, baseline), cell.value);
        if (!cell.unit.isEmpty()) {
            painter.setFont(unitFont);
            painter.setPen(Palette::slateLight());
            painter.drawText(QPointF(start + valueWidth + 3, baseline), cell.unit);
        }
        y += 22 + 3;
        // The Signal cell passes only tick colours, so every tick takes the default 10 px height.
        if (i == 1)
            paintBars(painter, centre, y + 14, {}, model.ticks, {});
        else
            paintBars(painter, centre, y + 14, cell.barHeights, {}, cell.barColor);
    }
}

ReadoutStrip::ReadoutStrip(VektamorStore& store, QWidget* parent) : QWidget(parent), m_store(&store) {
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&store, &VektamorStore::changed, this, &ReadoutStrip::refresh);
    refresh();
}

void ReadoutStrip::refresh() {
    // m_store is a QPointer, so once the store is gone the last model stays on screen.
    if (!m_store)
        return;
    m_model = readoutModel(m_store->samples());
    QStringList spoken;
    for (const ReadoutCell& cell : m_model.cells)
        spoken << cell.label + QStringLiteral(" ") + cell.value +
                      (cell.unit.isEmpty() ? QString() : QStringLiteral(" ") + cell.unit);
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    update();
}

void ReadoutStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintReadoutStrip(painter, QRectF(rect()), m_model);
}
