#pragma once

#include "app/DayHistory.h"

#include <QWidget>
#include <optional>
#include <vector>

// The session monitor's latency chart: one green line over the checks, broken and marked red at
// every timeout; "Collecting samples…" until a check is answered.
class LatencyChart : public QWidget {
    Q_OBJECT
public:
    explicit LatencyChart(QWidget* parent = nullptr);
    void setLatencies(std::vector<std::optional<double>> latencies);
    const std::vector<std::optional<double>>& latencies() const { return m_latencies; }
    QSize sizeHint() const override { return {400, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::optional<double>> m_latencies;
};

// The last 24 hours in 15-minute columns: spread bar, average dot and a red tick for timeouts.
class DayChart : public QWidget {
    Q_OBJECT
public:
    explicit DayChart(QWidget* parent = nullptr);
    void setBuckets(std::vector<VektamorDayBucket> buckets, double now);
    QSize sizeHint() const override { return {400, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<VektamorDayBucket> m_buckets;
    double m_now = 0;
};

// Both charts draw through these, so they can be drawn into any device.
void paintLatencyChart(QPainter& painter, const QSizeF& size,
                       const std::vector<std::optional<double>>& latencies);
void paintDayChart(QPainter& painter, const QSizeF& size, const std::vector<VektamorDayBucket>& buckets,
                   double now);
