/*
 * Builds the session monitor card and repaints it from a MonitorModel. The constructor lays out a
 * heading with a status dot and quality text, then a timeout note and eight tiles in a two-column
 * grid. Below them come a panel of range chips over two alternative chart sections, and a details
 * list. Each store change or range click calls refresh, which asks monitorModel for a fresh model
 * from the store snapshot, the chosen range and the store's screen time. refresh then pushes every
 * text, tile, chart and row into these widgets. Only the chosen range is kept between refreshes,
 * and the small painted views hold just the data last given to them.
 */
#include "ui/home/cards/SessionMonitorCard.h"

#include "app/VektamorStore.h"
#include "config/Theme.h"
#include "ui/common/CardHeading.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/CardPainting.h"
#include "ui/home/cards/Charts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Used both for the empty part of a tile's bar and for an unchecked range chip.
const QColor kTrack(22, 32, 51);

// A filled circle of a colour.
class Dot : public QWidget {
public:
    Dot(int diameter, QColor colour) : m_colour(std::move(colour)) { setFixedSize(diameter, diameter); }
    // Repaints only when the colour actually changes, since refresh sets it on every store change.
    void setColour(const QColor& colour) {
        if (colour != m_colour) {
            m_colour = colour;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// A chart's axis ends: `start` at the leading edge, `now` at the trailing one.
QHBoxLayout* axisRow(PlainLabel* start, PlainLabel* now) {
    // The stretch pushes the now label to the trailing edge whatever the chart's width.
    auto* row = new QHBoxLayout;
    row->addWidget(start);
    row->addStretch();
    row->addWidget(now);
    return row;
}

PlainLabel* axisLabel() {
    return new PlainLabel(11, QFont::Normal, Theme::textDim());
}

// A legend entry: a dot of the colour and `label`.
QWidget* legendItem(const QColor& colour, PlainLabel* label) {
    // The dot and the label sit 4 px apart with no margins, so the legend row's own spacing sets
    // the gap between entries.
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new Dot(6, colour));
    row->addWidget(label);
    return item;
}

} // namespace

MonitorTileView::MonitorTileView(QWidget* parent) : QWidget(parent) {
    // The tile is a fixed 86 px high and expands in width, and the small minimum width lets the
    // grid columns shrink far.
    setMinimumWidth(10);
    setFixedHeight(86);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MonitorTileView::setTile(const MonitorTile& tile) {
    m_tile = tile;
    // Screen readers get the tile as its label, a space, its value, a comma and its sub text.
    setAccessibleName(tile.label + QStringLiteral(" ") + tile.value + QStringLiteral(", ") + tile.sub);
    update();
}

void MonitorTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    cardpaint::roundedBox(painter, box, 12, Palette::ink(), Theme::stroke(), 1);
    // Inside a 10 px margin, the lines stack from the top: a 14 px label row with its icon, 5 px,
    // a 20 px value, 5 px, an optional 4 px bar plus 5 px, then the 14 px sub line.
    const QRectF inner = box.adjusted(10, 10, -10, -10);
    qreal y = inner.top();
    paintSymbol(painter, m_tile.icon, QRectF(inner.left(), y + 1.5, 11, 11), m_tile.color);
    cardpaint::textLine(painter, QRectF(inner.left() + 16, y, inner.width() - 16, 14), m_tile.label,
                        kitFont(11, QFont::DemiBold), Palette::slateLight(),
                        Qt::AlignLeft | Qt::AlignVCenter);
    y += 14 + 5;
    QFont valueFont = kitFont(16, QFont::DemiBold);
    const qreal valueWidth = textWidth(m_tile.value, valueFont);
    if (valueWidth > inner.width()) // shrinks to 70 % before it is cut
        valueFont.setPixelSize(std::max(11, int(16 * std::max(0.7, inner.width() / valueWidth))));
    cardpaint::textLine(painter, QRectF(inner.left(), y, inner.width(), 20), m_tile.value, valueFont,
                        m_tile.color, Qt::AlignLeft | Qt::AlignVCenter);
    y += 20 + 5;
    if (m_tile.fraction) {
        // A NaN or infinite fraction draws an empty bar, and values outside 0 to 1 are held to the
        // nearer end.
        const double fraction =
            std::isfinite(*m_tile.fraction) ? std::clamp(*m_tile.fraction, 0.0, 1.0) : 0.0;
        cardpaint::roundedBox(painter, QRectF(inner.left(), y, inner.width(), 4), 2, kTrack, {}, 0);
        // A zero fraction skips the fill, leaving only the track.
        if (fraction > 0)
            cardpaint::roundedBox(painter, QRectF(inner.left(), y, inner.width() * fraction, 4), 2,
                                  m_tile.color, {}, 0);
        y += 4 + 5;
    }
    cardpaint::textLine(painter, QRectF(inner.left(), y, inner.width(), 14),
                        m_tile.sub.isEmpty() ? QStringLiteral(" ") : m_tile.sub, kitFont(11),
                        Theme::textDim(), Qt::AlignLeft | Qt::AlignVCenter);
}

SummaryRowView::SummaryRowView(QWidget* parent) : QWidget(parent) {
    // A 14 px label, a 2 px gap and an 18 px value, which is why the values start at y 16.
    setFixedHeight(14 + 2 + 18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SummaryRowView::setCells(std::vector<SummaryCell> cells) {
    m_cells = std::move(cells);
    update();
}

void SummaryRowView::paintEvent(QPaintEvent*) {
    // With no cells the width formula would divide by zero and size − 1 would wrap around, so
    // nothing is painted.
    if (m_cells.empty())
        return;
    QPainter painter(this);
    const qreal spacing = 6;
    // Cells share the width evenly between 6 px gaps. 300 px and 3 cells give (300 − 12) / 3 = 96
    // px each, at x 0, 102 and 204.
    const qreal cellWidth = (width() - spacing * qreal(m_cells.size() - 1)) / qreal(m_cells.size());
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const qreal left = qreal(i) * (cellWidth + spacing);
        cardpaint::textLine(painter, QRectF(left, 0, cellWidth, 14), m_cells[i].label, kitFont(11),
                            Theme::textDim(), Qt::AlignCenter);
        cardpaint::textLine(painter, QRectF(left, 16, cellWidth, 18), m_cells[i].value,
                            kitFont(14, QFont::DemiBold), m_cells[i].color, Qt::AlignCenter);
    }
}

DetailsView::DetailsView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DetailsView::setRows(std::vector<DetailRow> rows) {
    // As in the server list, the height changes only with the row count. 4 rows give 4 × 15 + 3 ×
    // 6 = 78 px, and no rows give 0.
    const bool resized = rows.size() != m_rows.size();
    m_rows = std::move(rows);
    if (resized)
        setFixedHeight(m_rows.empty() ? 0 : int(m_rows.size()) * 15 + (int(m_rows.size()) - 1) * 6);
    update();
}

void DetailsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = kitFont(12, QFont::Medium);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Rows are 21 px apart: the 15 px line plus the 6 px gap that the height above counts.
        const QRectF line(0, qreal(i) * 21, width(), 15);
        // The label takes its text width but at most half the line. The value is right-aligned in
        // the rest of the line after an 8 px gap.
        const qreal labelWidth = std::min<qreal>(textWidth(m_rows[i].label, font) + 1, line.width() / 2);
        cardpaint::textLine(painter, QRectF(line.left(), line.top(), labelWidth, line.height()),
                            m_rows[i].label, font, Theme::textDim(), Qt::AlignLeft | Qt::AlignVCenter);
        cardpaint::textLine(painter, line.adjusted(labelWidth + 8, 0, 0, 0), m_rows[i].value, font,
                            Theme::text(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

RangeChip::RangeChip(ChartRange range, QWidget* parent) : QAbstractButton(parent), m_range(range) {
    setText(chartRangeLabel(range));
    // The chip is checkable so that it paints as selected. refresh sets the checked state from the
    // current range, which undoes the toggle a click makes on a chip that is already checked.
    setCheckable(true);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RangeChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    cardpaint::roundedBox(painter, box, 8, isChecked() ? Theme::blue() : kTrack, {}, 0);
    cardpaint::textLine(painter, box, text(), kitFont(12, QFont::DemiBold),
                        isChecked() ? QColor(Qt::white) : Palette::slateLight(), Qt::AlignCenter);
}

SessionMonitorCard::SessionMonitorCard(VektamorStore& store, QWidget* parent)
    : QWidget(parent), m_store(&store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The heading's row also carries the status dot and the quality text after the title.
    const CardHeading heading = addCardHeading(column, {});
    m_title = heading.title;
    QHBoxLayout* header = heading.row;
    header->setSpacing(8);
    auto* dot = new Dot(7, Palette::green());
    // Kept as a plain widget pointer and cast back to Dot in refresh, which relies on it being a
    // Dot.
    m_dot = dot;
    header->addWidget(dot);
    m_quality = new PlainLabel(12, QFont::Bold, Palette::green());
    m_quality->setObjectName(QStringLiteral("linkQuality"));
    header->addWidget(m_quality);

    m_timeoutNote = new PlainLabel(12, QFont::Normal, Theme::textDim());
    m_timeoutNote->setObjectName(QStringLiteral("timeoutNote"));
    m_timeoutNote->setWordWrap(true);
    column->addWidget(m_timeoutNote);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Tile i goes to row i / 2, column i % 2, so eight tiles make four rows of two. Tile 5, for
    // example, sits in row 2, column 1.
    for (int i = 0; i < 8; ++i) {
        auto* tile = new MonitorTileView;
        tile->setObjectName(QStringLiteral("monitorTile%1").arg(i));
        grid->addWidget(tile, i / 2, i % 2);
        m_tiles.push_back(tile);
    }
    column->addLayout(grid);

    auto* panel = new RoundedPanel(12, Palette::ink(), Theme::stroke(), 1);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(10, 10, 10, 10);
    panelColumn->setSpacing(10);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const ChartRange range : kChartRanges) {
        auto* chip = new RangeChip(range);
        chip->setObjectName(QStringLiteral("range-") + chartRangeLabel(range));
        chips->addWidget(chip, 1);
        m_chips.push_back(chip);
        // Each chip captures its own range, and a click stores that range and refreshes at once.
        connect(chip, &QAbstractButton::clicked, this, [this, range] { setRange(range); });
    }
    panelColumn->addLayout(chips);

    m_latencySection = new QWidget;
    auto* latency = new QVBoxLayout(m_latencySection);
    latency->setContentsMargins(0, 0, 0, 0);
    latency->setSpacing(10);
    m_latencyChart = new LatencyChart;
    m_latencyChart->setObjectName(QStringLiteral("latencyChart"));
    latency->addWidget(m_latencyChart);
    m_axisStart = new PlainLabel(11, QFont::Normal, Theme::textDim());
    m_axisStart->setObjectName(QStringLiteral("axisStart"));
    // Each chart section has its own now label, and refresh gives both the same caption.
    m_nowLabels.push_back(axisLabel());
    latency->addLayout(axisRow(m_axisStart, m_nowLabels.back()));
    m_latencySummary = new SummaryRowView;
    m_latencySummary->setObjectName(QStringLiteral("latencySummary"));
    latency->addWidget(m_latencySummary);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(12);
    m_pingLegend = new PlainLabel(10, QFont::Normal, Theme::textDim());
    m_timeoutLegend = new PlainLabel(10, QFont::Normal, Theme::textDim());
    legend->addWidget(legendItem(Palette::green(), m_pingLegend));
    legend->addWidget(legendItem(Theme::red(), m_timeoutLegend));
    legend->addStretch();
    latency->addLayout(legend);
    panelColumn->addWidget(m_latencySection);

    m_daySection = new QWidget;
    auto* day = new QVBoxLayout(m_daySection);
    day->setContentsMargins(0, 0, 0, 0);
    day->setSpacing(10);
    m_dayExplanation = new PlainLabel(12, QFont::Normal, Theme::textDim());
    m_dayExplanation->setWordWrap(true);
    day->addWidget(m_dayExplanation);
    m_dayEmpty = new PlainLabel(12, QFont::Normal, Palette::slateLight());
    m_dayEmpty->setObjectName(QStringLiteral("dayEmpty"));
    m_dayEmpty->setWordWrap(true);
    day->addWidget(m_dayEmpty);
    // The chart, its axis and its summary sit in one block, so an empty day can hide them together
    // and show only the dayEmpty text.
    m_dayChartBlock = new QWidget;
    auto* dayBlock = new QVBoxLayout(m_dayChartBlock);
    dayBlock->setContentsMargins(0, 0, 0, 0);
    dayBlock->setSpacing(10);
    m_dayChart = new DayChart;
    m_dayChart->setObjectName(QStringLiteral("dayChart"));
    dayBlock->addWidget(m_dayChart);
    m_dayStart = axisLabel();
    m_nowLabels.push_back(axisLabel());
    dayBlock->addLayout(axisRow(m_dayStart, m_nowLabels.back()));
    m_daySummary = new SummaryRowView;
    m_daySummary->setObjectName(QStringLiteral("daySummary"));
    dayBlock->addWidget(m_daySummary);
    day->addWidget(m_dayChartBlock);
    panelColumn->addWidget(m_daySection);
    column->addWidget(panel);

    m_details = new DetailsView;
    m_details->setObjectName(QStringLiteral("details"));
    column->addWidget(m_details);

    connect(&store, &VektamorStore::changed, this, &SessionMonitorCard::refresh);
    refresh();
}

void SessionMonitorCard::setRange(ChartRange range) {
    m_range = range;
    refresh();
}

void SessionMonitorCard::refresh() {
    if (!m_store)
        return;
    // The model is rebuilt whole on every call, and nothing of the previous one is kept.
    MonitorModel model = monitorModel(storeSnapshot(*m_store), m_range, m_store->screenNow());
    // The fixed texts too, so they follow a change of language.
    m_title->setTextIfChanged(model.captions.title);
    for (PlainLabel* now : m_nowLabels)
        now->setTextIfChanged(model.captions.now);
    m_dayStart->setTextIfChanged(model.captions.dayStart);
    m_pingLegend->setTextIfChanged(model.captions.pingLegend);
    m_timeoutLegend->setTextIfChanged(model.captions.timeoutLegend);
    m_dayExplanation->setTextIfChanged(model.captions.dayExplanation);
    m_dayEmpty->setTextIfChanged(model.captions.dayEmpty);
    static_cast<Dot*>(m_dot)->setColour(model.statusDot);
    m_quality->setTextIfChanged(model.quality);
    m_timeoutNote->setVisible(model.timeoutNote.has_value());
    m_timeoutNote->setTextIfChanged(model.timeoutNote.value_or(QString()));
    // This indexes model.tiles by the card's tile count, so the model must supply at least eight
    // tiles.
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setTile(model.tiles[i]);
    for (RangeChip* chip : m_chips)
        chip->setChecked(chip->range() == m_range);
    // The d1 range shows the day section and any other range shows the latency section. Only the
    // shown section receives the summary cells, and the hidden one keeps the cells it had.
    const bool daySection = m_range == ChartRange::d1;
    m_latencySection->setVisible(!daySection);
    m_daySection->setVisible(daySection);
    if (daySection) {
        m_dayEmpty->setVisible(model.dayBuckets.empty());
        m_dayChartBlock->setVisible(!model.dayBuckets.empty());
        // The buckets are moved into the day chart together with the model's current time.
        m_dayChart->setBuckets(std::move(model.dayBuckets), model.now);
        m_daySummary->setCells(std::move(model.summary));
    } else {
        m_latencyChart->setLatencies(std::move(model.chartLatencies));
        m_axisStart->setTextIfChanged(model.axisStart);
        m_latencySummary->setCells(std::move(model.summary));
    }
    // Details are set on every refresh, whatever the range.
    m_details->setRows(std::move(model.details));
}
