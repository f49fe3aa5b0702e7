#pragma once

#include "ui/home/cards/MonitorViewModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class DayChart;
class LatencyChart;
class PlainLabel;
class VektamorStore;

// A tile of the session monitor's grid.
class MonitorTileView : public QWidget {
    Q_OBJECT
public:
    explicit MonitorTileView(QWidget* parent = nullptr);
    void setTile(const MonitorTile& tile);
    const MonitorTile& tile() const { return m_tile; }
    QSize sizeHint() const override { return {160, 86}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MonitorTile m_tile;
};

// Lowest, Average, Highest and Jitter in equal cells.
class SummaryRowView : public QWidget {
    Q_OBJECT
public:
    explicit SummaryRowView(QWidget* parent = nullptr);
    void setCells(std::vector<SummaryCell> cells);
    const std::vector<SummaryCell>& cells() const { return m_cells; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SummaryCell> m_cells;
};

// Label and value rows of the connection details.
class DetailsView : public QWidget {
    Q_OBJECT
public:
    explicit DetailsView(QWidget* parent = nullptr);
    void setRows(std::vector<DetailRow> rows);
    const std::vector<DetailRow>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<DetailRow> m_rows;
};

// A chip of the range picker.
class RangeChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit RangeChip(ChartRange range, QWidget* parent = nullptr);
    ChartRange range() const { return m_range; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    ChartRange m_range;
};

// The connected dashboard's session monitor: link quality, eight tiles, the charts with their
// range picker, the latency summary and the connection details. Its only own state is the range.
class SessionMonitorCard : public QWidget {
    Q_OBJECT
public:
    explicit SessionMonitorCard(VektamorStore& store, QWidget* parent = nullptr);
    void refresh();
    ChartRange range() const { return m_range; }
    void setRange(ChartRange range);

private:
    QPointer<VektamorStore> m_store;
    ChartRange m_range = ChartRange::m15;
    PlainLabel* m_title;
    QWidget* m_dot;
    PlainLabel* m_quality;
    PlainLabel* m_timeoutNote;
    std::vector<MonitorTileView*> m_tiles;
    std::vector<RangeChip*> m_chips;
    QWidget* m_latencySection;
    LatencyChart* m_latencyChart;
    PlainLabel* m_axisStart;
    SummaryRowView* m_latencySummary;
    PlainLabel* m_pingLegend;
    PlainLabel* m_timeoutLegend;
    QWidget* m_daySection;
    PlainLabel* m_dayExplanation;
    PlainLabel* m_dayEmpty;
    QWidget* m_dayChartBlock;
    DayChart* m_dayChart;
    PlainLabel* m_dayStart;
    std::vector<PlainLabel*> m_nowLabels; // the latency chart's, then the day chart's
    SummaryRowView* m_daySummary;
    DetailsView* m_details;
};
