/*
 * Helpers that build card test data: a fixed clock, nodes with a default name, latency samples
 * spaced evenly in time, and colours as comparable strings.
 */
#pragma once

#include "app/LinkStats.h"
#include "panel/PanelRecords.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace cardstest {

// The fixed clock of the card tests.
inline QDateTime fixedNow() {
    return QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
}

inline VektamorNode node(const QString& id, const QString& name = {}) {
    VektamorNode n;
    n.id = id;
    // An empty name becomes "Node " plus the id, so node("3") is named "Node 3".
    n.name = name.isEmpty() ? QStringLiteral("Node ") + id : name;
    return n;
}

// Samples 5 s apart ending at `end`, oldest first.
inline std::vector<VektamorMonitorSample> samples(const std::vector<std::optional<double>>& latencies,
                                                  const QDateTime& end = fixedNow()) {
    std::vector<VektamorMonitorSample> result;
    const qsizetype n = qsizetype(latencies.size());
    for (qsizetype i = 0; i < n; ++i)
        result.push_back({end.addSecs(-5 * (n - 1 - i)), latencies[std::size_t(i)]});
    return result;
}

inline QString rgb(const QColor& colour) {
    // HexArgb keeps the alpha too, so two colours differing only in transparency compare unequal.
    return colour.name(QColor::HexArgb);
}

} // namespace cardstest
