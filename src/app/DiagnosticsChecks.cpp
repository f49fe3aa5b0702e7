/*
 * Builds the probe targets and result rows of the network diagnostics. serverTargets picks each
 * node's host and port. measuring and outcome make a row before and after a probe, and shownTitle
 * and shownDetail translate only at display time, so stored rows keep their English text.
 */
#include "app/DiagnosticsChecks.h"

#include "config/Translate.h"

#include <algorithm>
#include <cmath>

namespace diagnostics {

std::vector<Target> serverTargets(const QList<VektamorNode>& nodes) {
    std::vector<Target> targets;
    for (const VektamorNode& node : nodes) {
        if (!node.publicIp)
            continue;
        // The bridge port wins when set; a node with neither port is skipped.
        const std::optional<qint64> port = node.tcpBridgePort ? node.tcpBridgePort : node.port;
        if (!port)
            continue;
        // The probe clamps the port to 0...65535; keep the value in range of an int on the way.
        targets.push_back(
            {node.name, *node.publicIp, static_cast<int>(std::clamp<qint64>(*port, -1, 65536))});
    }
    return targets;
}

DiagnosticsCheck measuring(const QString& title, bool ownTitle) {
    DiagnosticsCheck check;
    check.title = title;
    check.ownTitle = ownTitle;
    check.detail = QStringLiteral("…");
    return check;
}

DiagnosticsCheck outcome(const QString& title, std::optional<double> milliseconds, bool ownTitle) {
    DiagnosticsCheck check;
    check.title = title;
    check.ownTitle = ownTitle;
    // A NaN or infinite time counts as a failure. Otherwise the fraction is cut: 42.9 becomes "42
    // ms".
    if (milliseconds && std::isfinite(*milliseconds)) {
        check.ok = true;
        check.detail =
            QString::number(static_cast<qint64>(std::trunc(*milliseconds))) + QStringLiteral(" ms");
    } else {
        check.ok = false;
    }
    return check;
}

QString shownTitle(const DiagnosticsCheck& check) {
    return check.ownTitle ? translate(check.title) : check.title;
}

QString shownDetail(const DiagnosticsCheck& check) {
    // Compared with false rather than negated, so a measuring row, whose ok is absent, keeps its
    // "…" detail.
    return check.ok == false ? translate(QStringLiteral("Problem")) : check.detail;
}

} // namespace diagnostics
