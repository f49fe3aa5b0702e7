/*
 * Checks the pure functions behind the dashboard. They cover block ids and titles, which blocks
 * each screen shows for a StoreSnapshot's connection and saved layout, which inbox item is pinned,
 * and the rows of the layout editor. Layout maps go from a screen name ("home" or "connected") to
 * a list of block ids. Each test builds plain values and compares function results, so nothing is
 * shown or waited for.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/DashboardViewModel.h"

#include <gtest/gtest.h>

namespace {

using B = VektamorBlock;

// Builds an inbox item with only a subject and the two optional flags set; nullopt leaves a flag
// unset.
VektamorInboxItem item(const char* subject, std::optional<bool> persistent, std::optional<bool> read) {
    VektamorInboxItem i;
    i.subject = QString::fromUtf8(subject);
    i.persistent = persistent;
    i.read = read;
    return i;
}

} // namespace

TEST(BlocksTest, IdsTitlesAndUnknownIds) {
    EXPECT_EQ(blockId(B::monitor), QStringLiteral("monitor"));
    EXPECT_EQ(blockFromId(QStringLiteral("devices")), B::devices);
    // Id lookup is case-sensitive, and an empty id names no block.
    EXPECT_FALSE(blockFromId(QStringLiteral("Devices")));
    EXPECT_FALSE(blockFromId(QString()));
    EXPECT_EQ(blockTitle(B::strip), QStringLiteral("Ping, signal, loss, jitter"));
}

TEST(DashboardBlocksTest, DefaultsSavedOrdersAndHiddenBlocksPerScreen) {
    struct Row {
        const char* name;
        bool connected;
        VektamorLayoutMap order;
        VektamorLayoutMap hidden;
        QList<B> shown;
    };
    // The screen is "connected" when dashboardConnected is set and "home" otherwise. The defaults
    // are seven blocks at home and five when connected. A saved order lists its known blocks first
    // ("devices"), drops ids that are unknown or not on that screen ("bogus", "monitor"), then
    // appends the rest in default order.
    const std::vector<Row> rows{
        {"home defaults",
         false,
         {},
         {},
         {B::steps, B::routes, B::mode, B::kill, B::local, B::account, B::devices}},
        {"connected defaults", true, {}, {}, {B::strip, B::kill, B::monitor, B::local, B::account}},
        {"a saved home order naming the monitor does not bring it home",
         false,
         {{QStringLiteral("home"),
           {QStringLiteral("monitor"), QStringLiteral("devices"), QStringLiteral("bogus")}}},
         {},
         {B::devices, B::steps, B::routes, B::mode, B::kill, B::local, B::account}},
        {"hidden at home still shows when connected",
         true,
         {},
         {{QStringLiteral("home"), {QStringLiteral("kill"), QStringLiteral("account")}}},
         {B::strip, B::kill, B::monitor, B::local, B::account}},
        {"every block hidden",
         true,
         {},
         {{QStringLiteral("connected"),
           {QStringLiteral("strip"), QStringLiteral("kill"), QStringLiteral("monitor"),
            QStringLiteral("local"), QStringLiteral("account")}}},
         {}},
    };
    for (const Row& row : rows) {
        StoreSnapshot s;
        s.connection.dashboardConnected = row.connected;
        s.layout.order = row.order;
        s.layout.hidden = row.hidden;
        EXPECT_EQ(dashboardModel(s).shown, row.shown) << row.name;
        EXPECT_EQ(dashboardModel(s).screen,
                  row.connected ? QStringLiteral("connected") : QStringLiteral("home"));
    }
    // Unlike dashboardModel's shown list, dashboardBlocks leaves hidden blocks in.
    StoreSnapshot s;
    s.layout.hidden = {{QStringLiteral("home"), {QStringLiteral("kill")}}};
    EXPECT_TRUE(dashboardBlocks(s).contains(B::kill)) << "the block list keeps hidden blocks";
}

TEST(PinnedNoticeTest, TheFirstPersistentUnreadItem) {
    EXPECT_FALSE(pinnedNotice({}));
    // An item pins only when persistent is true and it is not read: "a" is read, "b" is not
    // persistent, and "c" has no persistent value.
    EXPECT_FALSE(
        pinnedNotice({item("a", true, true), item("b", false, false), item("c", std::nullopt, false)}));
    // "first" has no read value and counts as unread, so it is chosen before "second".
    const auto notice = pinnedNotice(
        {item("read", true, true), item("first", true, std::nullopt), item("second", true, false)});
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->subject, QStringLiteral("first"));
    EXPECT_FALSE(notice->body);
}

TEST(DashboardViewModelTest, TimelineWhileConnectingAndLocalSitesOnlyWhenEntitled) {
    StoreSnapshot s;
    // The timeline follows `connecting`, and the local-sites block follows `orderlessEntitled`.
    EXPECT_FALSE(dashboardModel(s).timeline);
    EXPECT_FALSE(dashboardModel(s).local);
    s.connection.connecting = true;
    s.session.orderlessEntitled = true;
    EXPECT_TRUE(dashboardModel(s).timeline);
    EXPECT_TRUE(dashboardModel(s).local);
}

TEST(LayoutRowsTest, LabelsArrowsAndEyes) {
    const QStringList order{QStringLiteral("steps"), QStringLiteral("local"), QStringLiteral("mystery")};
    const VektamorLayoutMap hidden{{QStringLiteral("home"), {QStringLiteral("local")}},
                                   {QStringLiteral("connected"), {QStringLiteral("steps")}}};
    // The rows follow the given order for the "home" screen, so only the home entry of the hidden
    // map counts.
    const QList<LayoutRow> rows = layoutRows(order, hidden, QStringLiteral("home"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label, QStringLiteral("Connection steps"));
    // The first row cannot move up and the last row cannot move down.
    EXPECT_FALSE(rows[0].upEnabled);
    EXPECT_TRUE(rows[0].downEnabled);
    EXPECT_FALSE(rows[0].hidden) << "hidden on the other screen only";
    EXPECT_EQ(rows[0].eyeLabel, QStringLiteral("Hide: Connection steps"));
    EXPECT_TRUE(rows[1].hidden);
    // A hidden row's label is drawn in slate, and its eye button offers to show the row.
    EXPECT_EQ(rows[1].labelColor, Palette::slate());
    EXPECT_EQ(rows[1].eyeLabel, QStringLiteral("Show: Local sites"));
    EXPECT_EQ(rows[1].upLabel, QStringLiteral("Move up: Local sites"));
    EXPECT_EQ(rows[2].label, QStringLiteral("mystery")) << "an unknown id shows as itself";
    EXPECT_FALSE(rows[2].downEnabled);
}
