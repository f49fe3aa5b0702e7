/*
 * Checks the functions that turn a store snapshot into the home screen's four-step connection
 * progress. stepStates gives each step's state, stepPillStyle and stripCells give the pill texts
 * and colours, and timelineModel gives the count text, bar fraction and timeline rows. Every case
 * starts from signedIn() and changes only the connection fields it names, so the account step is
 * done in each row of the table below.
 */
#include "config/Theme.h"
#include "ui/common/Palette.h"
#include "ui/home/cards/StepsViewModel.h"

#include <gtest/gtest.h>

using S = VektamorStepState;

namespace {

// The manager is loaded and the session signed in; every other field keeps its default, and each
// case below edits a fresh copy.
StoreSnapshot signedIn() {
    StoreSnapshot s;
    s.connection.managerLoaded = true;
    s.session.signedIn = true;
    return s;
}

} // namespace

// Each row edits a fresh snapshot and lists the four step states in order. While connecting, stage
// n leaves the first n steps done and the next one running: stage 2 gives done, done, running,
// waiting.
TEST(StepStatesTest, FollowTheWalkTheConnectionAndTheProbe) {
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
        std::array<S, 4> states;
    };
    const std::vector<Row> rows{
        {"idle before any probe finished",
         [](StoreSnapshot&) {},
         {S::done, S::running, S::waiting, S::waiting}},
        {"idle with the route ready",
         [](StoreSnapshot& s) { s.connection.routeReady = true; },
         {S::done, S::done, S::waiting, S::waiting}},
        {"idle while a new probe runs",
         [](StoreSnapshot& s) {
             // A probe running again outranks a ready route, so step 2 goes back to running.
             s.connection.routeReady = true;
             s.connection.routeProbing = true;
         },
         {S::done, S::running, S::waiting, S::waiting}},
        {"connecting, stage 1",
         [](StoreSnapshot& s) { s.connection.connecting = true; },
         {S::done, S::running, S::waiting, S::waiting}},
        {"connecting, stage 2",
         [](StoreSnapshot& s) {
             s.connection.connecting = true;
             s.connection.connectStage = 2;
         },
         {S::done, S::done, S::running, S::waiting}},
        {"connecting, stage 3 (also a reassert after such a walk)",
         [](StoreSnapshot& s) {
             s.connection.connecting = true;
             s.connection.connectStage = 3;
         },
         {S::done, S::done, S::done, S::running}},
        {"connected whatever the stage",
         [](StoreSnapshot& s) {
             // Being connected outranks the stage: all four steps are done even with stage 1 left
             // over.
             s.connection.connected = true;
             s.connection.connectStage = 1;
         },
         {S::done, S::done, S::done, S::done}},
    };
    for (const Row& row : rows) {
        StoreSnapshot s = signedIn();
        row.set(s);
        // All cases share one test, so the row name labels which one failed.
        EXPECT_EQ(stepStates(s), row.states) << row.name;
    }
}

// Done, Now and Next pills take their colours from Palette, Theme and literal RGB values, and only
// the fields that differ per state are checked.
TEST(StepPillTest, TextsAndColoursByState) {
    const StepPillStyle done = stepPillStyle(S::done);
    EXPECT_EQ(done.text, QStringLiteral("Done"));
    EXPECT_EQ(done.fill, QColor(15, 42, 28));
    const StepPillStyle now = stepPillStyle(S::running);
    EXPECT_EQ(now.text, QStringLiteral("Now"));
    EXPECT_EQ(now.textColor, Palette::blueLight());
    EXPECT_EQ(now.stroke, QColor(43, 74, 133));
    const StepPillStyle next = stepPillStyle(S::waiting);
    EXPECT_EQ(next.text, QStringLiteral("Next"));
    EXPECT_EQ(next.fill, Theme::cardFill());

    // At stage 2, cells 0 and 1 are done (green label), cell 2 is running (theme text) and cell 3
    // is waiting (slateLight).
    StoreSnapshot s = signedIn();
    s.connection.connecting = true;
    s.connection.connectStage = 2;
    const auto cells = stripCells(s);
    EXPECT_EQ(cells[0].label, QStringLiteral("Account"));
    EXPECT_EQ(cells[0].labelColor, Palette::green());
    EXPECT_EQ(cells[2].labelColor, Theme::text());
    EXPECT_EQ(cells[3].labelColor, Palette::slateLight());
}

// The stages map to exact bar fractions 0.35, 0.62 and 0.88, which EXPECT_DOUBLE_EQ compares
// within a few ulps.
TEST(TimelineTest, CountBarTitlesAndBadges) {
    struct Row {
        int stage;
        const char* count;
        double bar;
    };
    for (const Row& row :
         std::vector<Row>{{1, "1 of 4 done", 0.35}, {2, "2 of 4 done", 0.62}, {3, "3 of 4 done", 0.88}}) {
        StoreSnapshot s = signedIn();
        s.connection.connecting = true;
        s.connection.connectStage = row.stage;
        const TimelineModel m = timelineModel(s);
        EXPECT_EQ(m.count, QString::fromUtf8(row.count));
        EXPECT_DOUBLE_EQ(m.bar, row.bar);
    }
    // Connecting with no stage set makes row 2 the current one: a numbered badge with a blue
    // stroke and no checkmark, while row 3 is still waiting in slateLight.
    StoreSnapshot s = signedIn();
    s.connection.connecting = true;
    TimelineModel m = timelineModel(s);
    EXPECT_EQ(m.rows[0].title, QStringLiteral("Account checked"));
    EXPECT_TRUE(m.rows[0].checkmark);
    EXPECT_EQ(m.rows[1].title, QStringLiteral("Choosing the best route"));
    EXPECT_EQ(m.rows[1].number, QStringLiteral("2"));
    EXPECT_EQ(m.rows[1].badgeStroke, Theme::blue());
    EXPECT_FALSE(m.rows[1].checkmark);
    EXPECT_EQ(m.rows[1].detail, QStringLiteral("The fastest of the measured routes"));
    EXPECT_EQ(m.rows[2].title, QStringLiteral("Start the tunnel"));
    EXPECT_EQ(m.rows[2].titleColor, Palette::slateLight());

    // Once a current node is set, row 2's detail shows its name unchanged, markup included, in
    // place of the generic text.
    VektamorNode node;
    node.id = QStringLiteral("n");
    node.name = QStringLiteral("Riga <b>1</b>");
    s.connection.currentNode = node;
    m = timelineModel(s);
    EXPECT_EQ(m.rows[1].detail, QStringLiteral("Riga <b>1</b>")) << "the node's name as received";
}
