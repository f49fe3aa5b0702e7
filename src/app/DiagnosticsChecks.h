#pragma once

#include "panel/PanelRecords.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// One row of the network diagnostics. Every value made gets a new id, also the one that replaces a
// measuring row with its outcome. Its own words are kept in English and put in the chosen language
// whenever the row is shown or reported (diagnostics::shownTitle, shownDetail), so a row made before
// a change of language reads in the new one.
struct DiagnosticsCheck {
    QUuid id = QUuid::createUuid();
    QString title;          // a server's name, or one of our own titles in English
    bool ownTitle = false;  // `title` is ours ("Internet", "Vektamor servers"), not a server's name
    std::optional<bool> ok; // absent while measuring
    QString detail;         // "…" while measuring, then the time; empty once the check failed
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

// `ownTitle`: the title is one of ours in English, not a server's name.
DiagnosticsCheck measuring(const QString& title, bool ownTitle = false);
// A finished check: the time with its fraction cut off and " ms", or failed.
DiagnosticsCheck outcome(const QString& title, std::optional<double> milliseconds, bool ownTitle = false);

// The title and the detail as shown now: ours translated, a server's name as it is; "Problem" for
// a check that failed.
QString shownTitle(const DiagnosticsCheck& check);
QString shownDetail(const DiagnosticsCheck& check);

} // namespace diagnostics
