#pragma once

#include "panel/PanelRecords.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// One row of the network diagnostics. Every value made gets a new id, also the one that replaces a
// measuring row with its outcome.
struct DiagnosticsCheck {
    QUuid id = QUuid::createUuid();
    QString title;
    std::optional<bool> ok; // absent while measuring
    QString detail;         // "…" while measuring, then the time or "Problem"
};

namespace diagnostics {

// A server to probe: its name, address and the port its bridge or tunnel answers on.
struct Target {
    QString title;
    QString host;
    int port = 0;
    bool operator==(const Target&) const = default;
};

// Servers with a public address and a port, in list order; the bridge port comes first.
std::vector<Target> serverTargets(const QList<VektamorNode>& nodes);

DiagnosticsCheck measuring(const QString& title);
// A finished check: the time with its fraction cut off and " ms", or "Problem".
DiagnosticsCheck outcome(const QString& title, std::optional<double> milliseconds);

} // namespace diagnostics
