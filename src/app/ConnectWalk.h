#pragma once

#include "panel/PanelRecords.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The servers one connect walk tries, in order: the user's chosen server alone; else the first
// three ranked servers; else a single attempt without a server, which lets the panel choose.
std::vector<std::optional<QString>> walkCandidates(const std::optional<QString>& selectedNodeId,
                                                   const QList<VektamorNode>& ranked);

// The server a profile was issued for, and the route its attempt is judged by.
struct AttemptRoute {
    std::optional<VektamorNode> node; // the reply's server, else the listed server of the candidate
    QString key;                      // "id:port" (port 0 without one); the candidate id, or "auto"
    int port = 0;
};
AttemptRoute attemptRoute(const std::optional<VektamorNode>& replyNode,
                          const std::optional<QString>& candidate, const QList<VektamorNode>& nodes);
