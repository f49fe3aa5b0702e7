/*
 * Turns a ConnectionSnapshot into plain display models for the dashboard's route bar and the
 * servers sheet, with no widget code. sortedRoutes orders the nodes by the ranking's cost and
 * load. topRoutes cuts that order down to the bar's chips, and routeBarModel adds texts, latency
 * colours and the preferred flag. serversSheetModel filters the same order by a search query and
 * numbers the rows after an Automatic row. Every function rebuilds its result from the snapshot on
 * each call, so callers just call again when the store changes.
 */
#include "ui/home/cards/RouteViewModel.h"

#include "config/Theme.h"
#include "config/Translate.h"
#include "platform/Strings.h"
#include "ui/common/Palette.h"

#include <algorithm>

// Builds one key per entry of routeNodes(nodes) and reads each key's index back into nodes, so it
// relies on that list matching nodes in count and order.
QList<VektamorNode> sortedRoutes(const QList<VektamorNode>& nodes, const RouteLatencies& latencies) {
    // The ranking's node order (cost, then load), with each node's key worked out once: the search
    // sorts anew on every keystroke.
    struct Key {
        double cost;
        int load;
        qsizetype index;
    };
    const std::vector<RouteNode> ranked = routeNodes(nodes);
    std::vector<Key> keys;
    keys.reserve(ranked.size());
    for (std::size_t i = 0; i < ranked.size(); ++i)
        keys.push_back({routeSortCost(ranked[i], latencies), ranked[i].loadPct.value_or(0), qsizetype(i)});
    // The sort is stable, so nodes with equal cost and equal load keep the ranked order. Costs 20
    // and 20 with loads 50 and 30 put the 30 % node first.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.load < b.load;
    });
    QList<VektamorNode> sorted;
    sorted.reserve(nodes.size());
    for (const Key& key : keys)
        sorted.append(nodes.at(key.index));
    return sorted;
}

QColor routeLatencyColor(std::optional<int> latencyMs) {
    if (!latencyMs)
        return Palette::slate();
    // The edge is strict: 99 ms is green and 100 ms is amber.
    return *latencyMs < 100 ? Palette::green() : Theme::amber();
}

QString routeLatencyText(std::optional<int> latencyMs, const QString& placeholder) {
    return latencyMs ? QString::number(*latencyMs) + QStringLiteral(" ms") : placeholder;
}

// Returns none when the node has no entry in the map; the text then shows a placeholder and the
// colour is slate.
std::optional<int> latencyOf(const RouteLatencies& latencies, const QString& nodeId) {
    const auto found = latencies.constFind(nodeId);
    if (found == latencies.constEnd())
        return std::nullopt;
    return found.value();
}

// Example: sorted A, B, C, D, E with E preferred keeps A to D, drops D and prepends E, giving E,
// A, B, C. With only two nodes and an unlisted preferred node the result has three entries. The
// preferred node need not be in state.nodes at all.
QList<VektamorNode> topRoutes(const ConnectionSnapshot& state) {
    QList<VektamorNode> top = sortedRoutes(state.nodes, state.routeLatencies);
    if (top.size() > 4)
        top.resize(4);
    if (!state.preferredNode)
        return top;
    const QString& preferredId = state.preferredNode->id;
    if (std::any_of(top.cbegin(), top.cend(), [&](const VektamorNode& n) { return n.id == preferredId; }))
        return top;
    if (top.size() == 4)
        top.removeLast();
    top.prepend(*state.preferredNode);
    return top;
}

// Probing takes precedence over an empty node list. Otherwise the counts of measured latencies and
// of nodes fill the two %d in that order, e.g. 3 of 12.
QString routeStatusLine(const ConnectionSnapshot& state) {
    if (state.routeProbing)
        return translate(QStringLiteral("Picking the fastest path… · Almost done"));
    if (state.nodes.isEmpty())
        return translate(QStringLiteral("No nodes available — try again later"));
    return platform::formatLocalized(
        translate(QStringLiteral("%d of %d measured")),
        {QString::number(state.routeLatencies.size()), QString::number(state.nodes.size())});
}

RouteBarModel routeBarModel(const ConnectionSnapshot& state) {
    RouteBarModel model;
    model.seeAll = translate(QStringLiteral("See all"));
    model.title = translate(state.routeProbing ? QStringLiteral("Finding your best path")
                                               : QStringLiteral("Best node from your device"));
    model.subtitle =
        translate(state.selectedNodeId ? QStringLiteral("Chosen by you") : QStringLiteral("Automatic"));
    model.optimizeLabel =
        translate(state.routeProbing ? QStringLiteral("Scanning") : QStringLiteral("Optimize"));
    model.optimizeEnabled = !state.routeProbing;
    model.optimizeSpinner = state.routeProbing;
    // While probing, an unmeasured chip reads … instead of —.
    const QString placeholder = state.routeProbing ? QStringLiteral("…") : QStringLiteral("—");
    // The preferred mark is matched by id, so a preferred node that is already among the fastest
    // keeps its rank and still gets the mark.
    for (const VektamorNode& node : topRoutes(state)) {
        const std::optional<int> latency = latencyOf(state.routeLatencies, node.id);
        model.chips.push_back({node.id, node.name, routeLatencyText(latency, placeholder),
                               routeLatencyColor(latency),
                               state.preferredNode && state.preferredNode->id == node.id});
    }
    model.statusLine = routeStatusLine(state);
    return model;
}

// Example: a tab, a space, Berlin, a space and a line break becomes Berlin, a space and the line
// break. The trailing line break is not a space separator, so trimming at the end stops there.
QString trimmedQuery(const QString& query) {
    const auto isTrimmed = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && isTrimmed(query.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(query.at(end - 1)))
        --end;
    return query.mid(begin, end - begin);
}

QList<VektamorNode> filteredRoutes(const QList<VektamorNode>& sorted, const QString& query) {
    const QString needle = trimmedQuery(query);
    // A query of spaces only trims to empty and returns the whole list.
    if (needle.isEmpty())
        return sorted;
    QList<VektamorNode> kept;
    for (const VektamorNode& node : sorted)
        if (node.name.contains(needle, Qt::CaseInsensitive))
            kept.append(node);
    return kept;
}

ServersSheetModel serversSheetModel(const ConnectionSnapshot& state, const QString& query) {
    ServersSheetModel model;
    model.title = translate(QStringLiteral("All routes"));
    model.done = translate(QStringLiteral("Done"));
    model.searchPlaceholder = translate(QStringLiteral("Search by name"));
    model.subtitle =
        platform::formatLocalized(translate(QStringLiteral("%d measured from this device · fastest first")),
                                  {QString::number(state.routeLatencies.size())});
    model.rowsEnabled = !state.busy;
    const QList<VektamorNode> sorted = sortedRoutes(state.nodes, state.routeLatencies);
    const QList<VektamorNode> listed = filteredRoutes(sorted, query);

    // The Automatic row shows the preferred node's latency, or — when there is no preferred node
    // or it is unmeasured.
    const std::optional<int> automaticLatency =
        state.preferredNode ? latencyOf(state.routeLatencies, state.preferredNode->id) : std::nullopt;
    model.rows.reserve(static_cast<std::size_t>(listed.size()) + 1);
    // Automatic is selected whenever no node has been chosen explicitly, and its best flag is
    // always false.
    model.rows.push_back({std::nullopt, QStringLiteral("★"), translate(QStringLiteral("Automatic")),
                          !state.selectedNodeId, false,
                          routeLatencyText(automaticLatency, QStringLiteral("—")),
                          routeLatencyColor(automaticLatency)});

    // Only the fastest node of the whole list, when measured, is the best; a search never passes it on.
    std::optional<QString> bestId;
    if (!sorted.isEmpty() && state.routeLatencies.contains(sorted.first().id))
        bestId = sorted.first().id;
    // Positions count within the filtered list, so a search numbers its matches from 1 again.
    int position = 0;
    for (const VektamorNode& node : listed) {
        const std::optional<int> latency = latencyOf(state.routeLatencies, node.id);
        model.rows.push_back({node.id, QString::number(++position), node.name,
                              state.selectedNodeId == node.id, bestId == node.id,
                              routeLatencyText(latency, QStringLiteral("—")), routeLatencyColor(latency)});
    }
    // With an empty query and no rows there are no nodes at all, so the message asks the user to
    // wait rather than reporting a failed search.
    if (listed.isEmpty())
        model.message = translate(
            query.isEmpty() ? QStringLiteral("Routes are still being measured. Try again in a moment.")
                            : QStringLiteral("No route matches."));
    return model;
}
