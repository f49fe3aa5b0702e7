#include "ui/home/cards/Charts.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/ChartGeometry.h"

#include <QPainter>

namespace {

void paintScaleLabel(QPainter& painter, const QSizeF& size, double scale) {
    painter.setFont(kitFont(10));
    painter.setPen(Theme::textDim());
    painter.drawText(QRectF(QPointF(0, 0), size), int(Qt::AlignTop | Qt::AlignRight | Qt::TextSingleLine),
                     chartScaleLabel(scale));
}

} // namespace

void paintLatencyChart(QPainter& painter, const QSizeF& size,
                       const std::vector<std::optional<double>>& latencies) {
    const LatencyChartGeometry geometry = latencyChartGeometry(latencies, size);
    if (geometry.empty) {
        painter.setFont(kitFont(11));
        painter.setPen(Theme::textDim());
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter,
                         translate(QStringLiteral("Collecting samples…")));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(geometry.marks, Theme::red());
    QPen pen(Palette::green(), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(geometry.line, pen);
    painter.restore();
    paintScaleLabel(painter, size, geometry.scale);
}

void paintDayChart(QPainter& painter, const QSizeF& size, const std::vector<VektamorDayBucket>& buckets,
                   double now) {
    const DayChartGeometry geometry = dayChartGeometry(buckets, now, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor spread = Palette::green();
    spread.setAlphaF(0.35f);
    for (const DayColumn& column : geometry.columns) {
        if (column.tick)
            painter.fillRect(*column.tick, Theme::red());
        if (column.bar)
            painter.fillRect(*column.bar, spread);
        if (column.dot) {
            painter.setBrush(Palette::green());
            painter.drawEllipse(*column.dot);
        }
    }
    painter.restore();
    paintScaleLabel(painter, size, geometry.scale);
}

LatencyChart::LatencyChart(QWidget* parent) : QWidget(parent) {
    setFixedHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(translate(QStringLiteral("Ping")));
}

void LatencyChart::setLatencies(std::vector<std::optional<double>> latencies) {
    if (latencies == m_latencies)
        return;
    m_latencies = std::move(latencies);
    update();
}

void LatencyChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLatencyChart(painter, QSizeF(size()), m_latencies);
}

DayChart::DayChart(QWidget* parent) : QWidget(parent) {
    setFixedHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(translate(QStringLiteral("Ping")));
}

void DayChart::setBuckets(std::vector<VektamorDayBucket> buckets, double now) {
    if (buckets == m_buckets && now == m_now)
        return;
    m_buckets = std::move(buckets);
    m_now = now;
    update();
}

void DayChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDayChart(painter, QSizeF(size()), m_buckets, m_now);
}
