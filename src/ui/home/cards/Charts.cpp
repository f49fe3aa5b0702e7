#include "ui/home/cards/Charts.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "ui/common/Palette.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/ChartGeometry.h"

#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A column's rectangle moved to the nearest whole pixel horizontally.
QRectF snappedColumn(const QRectF& rect) {
    return {std::round(rect.left()), rect.top(), rect.width(), rect.height()};
}

void paintScaleLabel(QPainter& painter, const QSizeF& size, double scale) {
    // The label changes rarely: its laid-out text is kept between paints.
    static QString lastLabel;
    static QFont lastFont;
    static QStaticText laidOut;
    const QString label = chartScaleLabel(scale);
    const QFont font = kitFont(10);
    if (label != lastLabel || font != lastFont) {
        lastLabel = label;
        lastFont = font;
        laidOut = QStaticText(label);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), font);
    }
    painter.setFont(font);
    painter.setPen(Theme::textDim());
    painter.drawStaticText(QPointF(size.width() - laidOut.size().width(), 0), laidOut);
}

int quarterOf(double fraction) {
    return std::clamp(int(fraction * 4), 0, 3);
}

// A green disc of diameter 2 whose centre lies 1 + (quarter + 0.5) / 4 pixels from the stamp's
// corner on each axis.
const QImage& vertexStamp(int quarterX, int quarterY) {
    static const std::array<QImage, 16> stamps = [] {
        std::array<QImage, 16> made;
        for (int i = 0; i < 16; ++i) {
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::green());
            painter.drawEllipse(QPointF(1 + (i % 4 + 0.5) / 4, 1 + (i / 4 + 0.5) / 4), 1.0, 1.0);
            made[std::size_t(i)] = image;
        }
        return made;
    }();
    return stamps[std::size_t(quarterY * 4 + quarterX)];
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
    // The timeout marks are 2 wide: snapped to whole pixels, like the day chart's ticks.
    for (const QRectF& mark : geometry.marks)
        painter.fillRect(snappedColumn(mark), Theme::red());
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-wide stroke with round caps and joins is the union of its flat segments and a disc at
    // every vertex; drawn that way it costs a fraction of the general stroker's time.
    std::vector<QLineF> segments;
    std::vector<QPointF> vertices;
    segments.reserve(std::size_t(geometry.line.elementCount()));
    vertices.reserve(std::size_t(geometry.line.elementCount()));
    for (int i = 0; i < geometry.line.elementCount(); ++i) {
        const QPainterPath::Element element = geometry.line.elementAt(i);
        if (!element.isLineTo())
            continue;
        const QPainterPath::Element previous = geometry.line.elementAt(i - 1);
        if (previous.isMoveTo())
            vertices.emplace_back(previous.x, previous.y); // a lone point draws nothing
        segments.emplace_back(QPointF(previous.x, previous.y), QPointF(element.x, element.y));
        vertices.emplace_back(element.x, element.y);
    }
    QPen pen(Palette::green(), 2);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLines(segments.data(), int(segments.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::green());
    // Without scaling, each disc is a ready-made antialiased stamp placed to a quarter pixel.
    const bool stamp = painter.deviceTransform().type() <= QTransform::TxTranslate;
    for (const QPointF& vertex : vertices) {
        if (!stamp) {
            painter.drawEllipse(vertex, 1.0, 1.0);
            continue;
        }
        const double left = std::floor(vertex.x());
        const double top = std::floor(vertex.y());
        painter.drawImage(QPointF(left - 1, top - 1),
                          vertexStamp(quarterOf(vertex.x() - left), quarterOf(vertex.y() - top)));
    }
    painter.restore();
    paintScaleLabel(painter, size, geometry.scale);
}

void paintDayChart(QPainter& painter, const QSizeF& size, const std::vector<VektamorDayBucket>& buckets,
                   double now) {
    const DayChartGeometry geometry = dayChartGeometry(buckets, now, size);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::green());
    QColor spread = Palette::green();
    spread.setAlphaF(0.35f);
    for (const DayColumn& column : geometry.columns) {
        // Ticks and bars are 2 wide: snapped to whole pixels they need no antialiasing, whose
        // translucent fill costs far more than the chart's time allows.
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (column.tick)
            painter.fillRect(snappedColumn(*column.tick), Theme::red());
        if (column.bar)
            painter.fillRect(snappedColumn(*column.bar), spread);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (column.dot)
            painter.drawEllipse(*column.dot);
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
