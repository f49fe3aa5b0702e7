#pragma once

#include "app/RouteRanking.h"
#include "app/StoreSnapshots.h"
#include "panel/PanelRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Every node, fastest first by the ranking's node order; nothing is cached.
QList<VektamorNode> sortedRoutes(const QList<VektamorNode>& nodes, const RouteLatencies& latencies);

// A measured latency: no value in slate, below 100 ms green, from 100 ms amber.
QColor routeLatencyColor(std::optional<int> latencyMs);
// "42 ms", or the placeholder given for no value.
QString routeLatencyText(std::optional<int> latencyMs, const QString& placeholder);
std::optional<int> latencyOf(const RouteLatencies& latencies, const QString& nodeId);

// --- Route bar ---

struct RouteChip {
    QString id;
    QString name; // outside text, shown as is
    QString latency;
    QColor latencyColor;
    bool preferred = false;
};

struct RouteBarModel {
    QString title;
    QString subtitle;
    QString optimizeLabel;
    bool optimizeEnabled = true;
    bool optimizeSpinner = false;
    std::vector<RouteChip> chips;
    QString statusLine;
    QString seeAll; // the button that opens every route
};

// At most four: the fastest, with the preferred node first when it is not among them.
QList<VektamorNode> topRoutes(const ConnectionSnapshot& state);
QString routeStatusLine(const ConnectionSnapshot& state);
RouteBarModel routeBarModel(const ConnectionSnapshot& state);

// --- Servers sheet ---

// The search text without the space separators and tabs at its ends (line breaks stay).
QString trimmedQuery(const QString& query);
// The sorted nodes whose name contains the trimmed query, in any letter case.
QList<VektamorNode> filteredRoutes(const QList<VektamorNode>& sorted, const QString& query);

struct ServerRow {
    std::optional<QString> nodeId; // none for the Automatic row
    QString index;                 // "★" for Automatic, else the 1-based position
    QString title;                 // node names are outside text
    bool selected = false;
    bool best = false;
    QString latency;
    QColor latencyColor;
};

struct ServersSheetModel {
    QString title; // also the sheet window's title
    QString subtitle;
    QString done;
    QString searchPlaceholder;
    std::vector<ServerRow> rows; // the Automatic row first
    std::optional<QString> message;
    bool rowsEnabled = true;
};

ServersSheetModel serversSheetModel(const ConnectionSnapshot& state, const QString& query);
