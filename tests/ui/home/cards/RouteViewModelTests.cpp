/*
 * Checks the route helpers. sortedRoutes orders nodes by measured latency, and routeBarModel
 * builds the chip bar and status texts. routeLatencyText and routeLatencyColor format a single
 * latency, trimmedQuery and filteredRoutes handle search, and serversSheetModel builds the full
 * server list. Nodes come from cardstest::node, and routeLatencies maps a node id to its
 * milliseconds.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/RouteViewModel.h"

#include <gtest/gtest.h>

using cardstest::node;
using cardstest::rgb;

namespace {

// Reduces nodes to their ids so order can be compared as a string list.
QStringList ids(const QList<VektamorNode>& nodes) {
    QStringList result;
    for (const VektamorNode& n : nodes)
        result << n.id;
    return result;
}

// Builds nodes with ids "1" to count and no latencies.
QList<VektamorNode> nodesNamed(int count) {
    QList<VektamorNode> nodes;
    for (int i = 1; i <= count; ++i)
        nodes << node(QString::number(i));
    return nodes;
}

// Six nodes where node i measures 10 x i ms, listed slowest first.
ConnectionSnapshot sixMeasured() {
    ConnectionSnapshot state;
    // Nodes are inserted slowest first, so a fastest-first result proves sorting rather than input
    // order.
    for (int i = 6; i >= 1; --i) {
        state.nodes << node(QString::number(i));
        state.routeLatencies.insert(QString::number(i), 10 * i);
    }
    return state;
}

TEST(RouteViewModel, SortedRoutesPutMeasuredFastestFirstAndUnmeasuredAfter) {
    ConnectionSnapshot state;
    state.nodes = nodesNamed(4);
    state.routeLatencies = {{"3", 40}, {"2", 15}};
    // Measured nodes come first in rising latency (2 at 15, then 3 at 40). Unmeasured nodes follow
    // in their input order.
    EXPECT_EQ(ids(sortedRoutes(state.nodes, state.routeLatencies)), QStringList({"2", "3", "1", "4"}));
}

struct TopRoutesCase {
    const char* name;
    ConnectionSnapshot state;
    QStringList chips;
    std::optional<QString> preferredChip;
};

// At most four chips. With no nodes, the installed profile's node is the only chip. A preferred
// node among the four fastest keeps its place and is marked. Node 6 is both selected and
// preferred, so it leads, followed by the three fastest. A profile node missing from the list
// leads, followed by the two unmeasured nodes.
TEST(RouteViewModel, TopRoutes) {
    ConnectionSnapshot six = sixMeasured();
    ConnectionSnapshot sixThird = six;
    sixThird.preferredNode = node("3");
    ConnectionSnapshot sixChosen = six;
    sixChosen.selectedNodeId = "6";
    sixChosen.preferredNode = node("6");
    ConnectionSnapshot profileOnly;
    profileOnly.preferredNode = node("profile");
    ConnectionSnapshot twoUnmeasured;
    twoUnmeasured.nodes = nodesNamed(2);
    twoUnmeasured.preferredNode = node("profile");
    const std::vector<TopRoutesCase> cases = {
        {"no nodes", ConnectionSnapshot{}, {}, std::nullopt},
        {"no nodes, the installed profile's node", profileOnly, {"profile"}, "profile"},
        {"six nodes, preferred third fastest", sixThird, {"1", "2", "3", "4"}, "3"},
        {"six nodes, the sixth chosen", sixChosen, {"6", "1", "2", "3"}, "6"},
        {"two unmeasured, profile's node not among them", twoUnmeasured, {"profile", "1", "2"}, "profile"},
    };
    for (const TopRoutesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RouteBarModel model = routeBarModel(c.state);
        QStringList chips;
        std::optional<QString> preferred;
        for (const RouteChip& chip : model.chips) {
            chips << chip.id;
            if (chip.preferred)
                preferred = chip.id;
        }
        EXPECT_EQ(chips, c.chips);
        EXPECT_EQ(preferred, c.preferredChip);
    }
}

// With no nodes the bar shows its default texts and Optimize stays enabled.
TEST(RouteViewModel, HeadingAndStatusLine) {
    ConnectionSnapshot empty;
    RouteBarModel model = routeBarModel(empty);
    EXPECT_EQ(model.title, "Best node from your device");
    EXPECT_EQ(model.subtitle, "Automatic");
    EXPECT_EQ(model.statusLine, "No nodes available — try again later");
    EXPECT_EQ(model.optimizeLabel, "Optimize");
    EXPECT_TRUE(model.optimizeEnabled);

    ConnectionSnapshot five;
    five.nodes = nodesNamed(5);
    five.routeLatencies = {{"1", 20}, {"2", 30}, {"3", 40}};
    five.selectedNodeId = "2";
    model = routeBarModel(five);
    // Three of the five nodes have latencies, hence "3 of 5". A selectedNodeId switches the
    // subtitle from "Automatic" to "Chosen by you".
    EXPECT_EQ(model.statusLine, "3 of 5 measured");
    EXPECT_EQ(model.subtitle, "Chosen by you");

    // While probing, the title and label change, Optimize is disabled with a spinner, and the last
    // chip's latency shows an ellipsis.
    five.routeProbing = true;
    model = routeBarModel(five);
    EXPECT_EQ(model.title, "Finding your best path");
    EXPECT_EQ(model.statusLine, "Picking the fastest path… · Almost done");
    EXPECT_EQ(model.optimizeLabel, "Scanning");
    EXPECT_FALSE(model.optimizeEnabled);
    EXPECT_TRUE(model.optimizeSpinner);
    EXPECT_EQ(model.chips.back().latency, "…");
}

TEST(RouteViewModel, LatencyTextsAndColours) {
    struct Case {
        std::optional<int> ms;
        const char* text;
        QColor colour;
    };
    // A missing latency returns the placeholder passed in. Latencies are green below 100 ms and
    // amber from 100 on.
    const std::vector<Case> cases = {
        {std::nullopt, "—", Palette::slate()}, {0, "0 ms", Palette::green()},
        {99, "99 ms", Palette::green()},       {100, "100 ms", Theme::amber()},
        {2500, "2500 ms", Theme::amber()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(routeLatencyText(c.ms, QStringLiteral("—")), c.text);
        EXPECT_EQ(rgb(routeLatencyColor(c.ms)), rgb(c.colour));
    }
}

// Trimming removes ordinary spaces, tabs, no-break, ideographic and thin spaces, but keeps line
// breaks. A query of only spaces becomes empty.
TEST(RouteViewModel, QueryTrimsSpaceSeparatorsAndTabsButNotLineBreaks) {
    EXPECT_EQ(trimmedQuery(QStringLiteral(" \t\u00A0\u3000fra\u2009 ")), "fra");
    EXPECT_EQ(trimmedQuery(QStringLiteral("\nfra\n")), "\nfra\n");
    EXPECT_EQ(trimmedQuery(QStringLiteral("   ")), "");
}

TEST(RouteViewModel, FilteredRoutesSearchNamesOnlyInAnyCase) {
    const QList<VektamorNode> sorted = {node("de-1", "Frankfurt 1"), node("nl-1", "Amsterdam"),
                                        node("de-2", "Frankfurt 2")};
    struct Case {
        const char* query;
        QStringList ids;
    };
    // Queries are trimmed, then matched against names regardless of case. Ids are not searched, so
    // "de-1" finds nothing. A blank query keeps every node in order.
    const std::vector<Case> cases = {
        {"", {"de-1", "nl-1", "de-2"}},
        {"  ", {"de-1", "nl-1", "de-2"}},
        {"fRANK", {"de-1", "de-2"}},
        {" amster\t", {"nl-1"}},
        {"de-1", {}},
        {"Tokyo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(filteredRoutes(sorted, QString::fromUtf8(c.query))), c.ids);
    }
}

TEST(RouteViewModel, ServersSheetMessages) {
    struct Case {
        const char* name;
        int nodes;
        const char* query;
        std::optional<QString> message;
    };
    // An empty query with no nodes says routes are still being measured. A query of only spaces is
    // trimmed, so with nodes it lists them all with no message. Without nodes the same query reads
    // "No route matches.", unlike the empty query.
    const std::vector<Case> cases = {
        {"no nodes, empty search", 0, "", "Routes are still being measured. Try again in a moment."},
        {"nothing matches", 3, "zzz", "No route matches."},
        {"spaces only list every node", 3, "   ", std::nullopt},
        {"spaces only without nodes", 0, "   ", "No route matches."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSnapshot state;
        state.nodes = nodesNamed(c.nodes);
        const ServersSheetModel model = serversSheetModel(state, QString::fromUtf8(c.query));
        EXPECT_EQ(model.message, c.message);
        // The Automatic row is expected first even when there are no nodes or no matches.
        EXPECT_EQ(model.rows.front().title, "Automatic"); // always there
    }
}

// Row 0 is Automatic, marked "★", and is selected while no node is chosen. Node rows are numbered
// from 1 in fastest-first order, and exactly one row carries the best flag.
TEST(RouteViewModel, ServersSheetRowsIndexBestAndSelection) {
    ConnectionSnapshot state = sixMeasured();
    state.nodes[0].name = "Tallinn"; // node 6, the slowest
    state.preferredNode = node("1");
    ServersSheetModel model = serversSheetModel(state, {});
    EXPECT_EQ(model.subtitle, "6 measured from this device · fastest first");
    ASSERT_EQ(model.rows.size(), 7u);
    EXPECT_EQ(model.rows[0].index, "★");
    EXPECT_TRUE(model.rows[0].selected);
    EXPECT_EQ(model.rows[0].latency, "10 ms"); // the node Automatic would use
    EXPECT_EQ(model.rows[1].index, "1");
    EXPECT_TRUE(model.rows[1].best);
    EXPECT_EQ(std::count_if(model.rows.begin(), model.rows.end(), [](const ServerRow& r) { return r.best; }),
              1);

    // A search that hides the fastest node hides the badge with it; the first match is number 1.
    state.selectedNodeId = "6";
    state.preferredNode = node("6");
    model = serversSheetModel(state, QStringLiteral("tall"));
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_FALSE(model.rows[0].selected);
    // The Automatic row now shows 60 ms, the latency of preferred node 6, matching the 10 ms it
    // showed when node 1 was preferred.
    EXPECT_EQ(model.rows[0].latency, "60 ms");
    EXPECT_EQ(model.rows[1].index, "1");
    EXPECT_EQ(model.rows[1].title, "Tallinn");
    EXPECT_TRUE(model.rows[1].selected);
    EXPECT_FALSE(model.rows[1].best);
}

// With nothing measured the count is 0, there is no best row, and every row shows a dash,
// including Automatic. busy disables the rows.
TEST(RouteViewModel, ServersSheetWithoutMeasurementsHasNoBestAndDashes) {
    ConnectionSnapshot state;
    state.nodes = nodesNamed(3);
    state.busy = true;
    const ServersSheetModel model = serversSheetModel(state, {});
    EXPECT_EQ(model.subtitle, "0 measured from this device · fastest first");
    EXPECT_FALSE(model.rowsEnabled);
    for (const ServerRow& row : model.rows) {
        EXPECT_FALSE(row.best);
        EXPECT_EQ(row.latency, "—");
    }
}

} // namespace
