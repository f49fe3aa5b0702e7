/*
 * Widget tests for the home cards and the servers sheet, built over CardsStoreTest with its store,
 * saved defaults and the recording panel m_panel. Data goes in through door(), then settle() or
 * waitFor() lets the widgets catch up before children are found by object name and clicked with
 * QTest. HeldChoice replaces the sheet's chooser so a test can keep a server choice running, check
 * the busy sheet, and end it by hand. With it, the tests check what a late completion does to a
 * dismissed, destroyed or replaced sheet.
 */
#include "app/StoreTestDoor.h"
#include "panel/AccountKeychain.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SheetRouter.h"
#include "ui/home/cards/CardsStoreFixture.h"
#include "ui/home/cards/CardsTestSupport.h"
#include "ui/home/cards/Charts.h"
#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <limits>

namespace {

using cardstest::node;

// Ids "n0", "n1" and so on, with matching "Server N" titles.
QList<VektamorNode> manyNodes(int count) {
    QList<VektamorNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes << node(QStringLiteral("n%1").arg(i), QStringLiteral("Server %1").arg(i));
    return nodes;
}

void clickRow(ServersSheet& sheet, std::size_t row) {
    // Clicks the centre of a row. Row 0 is Automatic and the servers follow it.
    QTest::mouseClick(sheet.list(), Qt::LeftButton, {}, sheet.list()->rowRect(row).center());
}

// A choice the test finishes by hand, recording what was chosen.
struct HeldChoice {
    // One entry per choice made. nullopt means Automatic.
    std::vector<std::optional<QString>> chosen;
    // Each new choice replaces the stored finisher, so only the most recent task can be ended.
    std::shared_ptr<std::function<void()>> finish = std::make_shared<std::function<void()>>();

    ServersSheet::Chooser chooser(VektamorStore& store) {
        // Captures this object and the store by reference, so both must outlive any sheet using
        // the chooser.
        return [this, &store](std::optional<QString> id) {
            chosen.push_back(id);
            door(store).setSelectedNodeId(id);
            door(store).setBusy(true);
            // The task is handed back unfinished, and the sheet stays busy until the finisher
            // marks it done.
            auto task = std::make_shared<TaskHandle>();
            *finish = [task, &store] {
                door(store).setBusy(false);
                task->markFinished();
            };
            return task;
        };
    }
};

class CardWidgets : public CardsStoreTest {};

TEST_F(CardWidgets, RouteBarShowsTheFastestAndOpensTheServersSheet) {
    RouteBar bar(*m_store);
    bar.resize(420, 200);
    bar.show();
    door(m_store).setNodes(manyNodes(6));
    // Only n4 and n1 are measured, giving "2 of 6". n4 at 20 ms is the fastest, so it takes the
    // first chip and is preferred.
    door(m_store).setRouteLatencies({{"n4", 20}, {"n1", 120}});
    settle();
    auto* chip = bar.findChild<RouteChipView*>("routeChip0");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->chip().id, "n4");
    EXPECT_TRUE(chip->chip().preferred);
    EXPECT_EQ(bar.findChild<PlainLabel*>("routeStatus")->text(), "2 of 6 measured");

    // While routes are being probed, the optimize button is disabled.
    door(m_store).setRouteProbing(true);
    settle();
    EXPECT_FALSE(bar.findChild<OptimizeButton*>("optimize")->isEnabled());

    QTest::mouseClick(bar.findChild<VkTextButton*>("seeAll"), Qt::LeftButton);
    EXPECT_EQ(m_store->sheet(), VektamorSheet::servers);
}

TEST_F(CardWidgets, PickingAServerInTheSheetChangesTheSelectionAndDismisses) {
    door(m_store).setNodes({node("de", "Frankfurt"), node("ee", "Tallinn"), node("lv", "Riga")});
    door(m_store).setRouteLatencies({{"ee", 12}, {"de", 30}});
    HeldChoice choice;
    ServersSheet sheet(*m_store, choice.chooser(*m_store));
    sheet.resize(460, 640);
    sheet.show();
    QSignalSpy dismissed(&sheet, &ServersSheet::dismissRequested);

    // The padded, upper-case query still matches Riga, which leaves Automatic and Riga, so row 1
    // is Riga.
    sheet.findChild<QLineEdit*>("search")->setText(QStringLiteral(" RIG "));
    ASSERT_EQ(sheet.list()->rows().size(), 2u);
    clickRow(sheet, 1);
    ASSERT_TRUE(waitFor([&] { return !choice.chosen.empty(); }));
    EXPECT_EQ(choice.chosen.front(), "lv");
    EXPECT_EQ(m_store->selectedNodeId(), "lv");
    settle();
    // While the store is busy the rows are disabled, so the click below records no second choice
    // and nothing is dismissed.
    EXPECT_FALSE(sheet.list()->rowsEnabled()); // busy: no second pick
    clickRow(sheet, 0);
    settle();
    EXPECT_EQ(choice.chosen.size(), 1u);
    EXPECT_EQ(dismissed.count(), 0);

    (*choice.finish)();
    // The sheet is dismissed only once the held task has finished.
    ASSERT_TRUE(waitFor([&] { return dismissed.count() == 1; }));
}

TEST_F(CardWidgets, TheSheetChoosesThroughTheStore) {
    door(m_store).setNodes({node("de", "Frankfurt"), node("ee", "Tallinn")});
    door(m_store).setRouteLatencies({{"ee", 12}, {"de", 30}});
    door(m_store).setSelectedNodeId(QStringLiteral("de"));
    // With no chooser given, the sheet chooses through the store, which also saves the pick to the
    // defaults.
    ServersSheet sheet(*m_store);
    sheet.resize(460, 640);
    sheet.show();
    QSignalSpy dismissed(&sheet, &ServersSheet::dismissRequested);
    clickRow(sheet, 1); // Tallinn, the fastest
    ASSERT_TRUE(waitFor([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(m_store->selectedNodeId(), "ee");
    EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorSelectedNode")), QVariant(QStringLiteral("ee")));
    EXPECT_FALSE(m_store->busy());

    ServersSheet again(*m_store);
    again.show();
    clickRow(again, 0); // Automatic
    // Choosing Automatic clears the selected node.
    ASSERT_TRUE(waitFor([&] { return !m_store->selectedNodeId(); }));
}

TEST_F(CardWidgets, DoneClosesAtOnceAndALateChoiceDismissesNothingElse) {
    door(m_store).setNodes({node("de", "Frankfurt")});
    HeldChoice choice;
    auto sheet = std::make_unique<ServersSheet>(*m_store, choice.chooser(*m_store));
    sheet->resize(460, 640);
    sheet->show();
    QSignalSpy dismissed(sheet.get(), &ServersSheet::dismissRequested);
    clickRow(*sheet, 0); // Automatic
    ASSERT_TRUE(waitFor([&] { return !choice.chosen.empty(); }));
    EXPECT_EQ(choice.chosen.front(), std::nullopt);

    // Done dismisses the sheet at once, even while its choice is still running.
    QTest::mouseClick(sheet->findChild<VkTextButton*>("done"), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    (*choice.finish)();
    settle();
    EXPECT_EQ(dismissed.count(), 1); // the ended choice belongs to a closed sheet

    // A sheet destroyed while its choice runs is not touched when the choice ends.
    auto second = std::make_unique<ServersSheet>(*m_store, choice.chooser(*m_store));
    second->show();
    clickRow(*second, 1);
    ASSERT_TRUE(waitFor([&] { return choice.chosen.size() == 2; }));
    // The sheet is destroyed before its choice ends. The finisher must still clear busy without
    // touching the sheet.
    second.reset();
    (*choice.finish)();
    settle();
    EXPECT_FALSE(m_store->busy());
}

TEST_F(CardWidgets, ALateChoiceLeavesASheetOpenedMeanwhileOpen) {
    door(m_store).setNodes({node("de", "Frankfurt")});
    HeldChoice choice;
    QWidget window;
    window.resize(500, 700);
    window.show();
    SheetRouter router(*m_store, &window);
    // The router builds the servers sheet inside its dialog with the held chooser, so the choice
    // can outlive that dialog.
    router.setFactory(SheetView::servers, [&](VektamorStore& store, const SheetRoute&, QDialog& dialog) {
        return makeServersSheet(store, dialog, choice.chooser(store));
    });
    m_store->presentSheet(VektamorSheet::servers);
    ASSERT_TRUE(waitFor([&] { return router.dialog() != nullptr; }));
    auto* sheet = router.dialog()->findChild<ServersSheet*>();
    ASSERT_TRUE(sheet);
    clickRow(*sheet, 1);
    ASSERT_TRUE(waitFor([&] { return !choice.chosen.empty(); }));

    QTest::mouseClick(sheet->findChild<VkTextButton*>("done"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m_store->sheet(); }));
    m_store->presentSheet(VektamorSheet::settings);
    ASSERT_TRUE(waitFor([&] { return router.shownSheet() == VektamorSheet::settings; }));
    (*choice.finish)();
    settle();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::settings);
    EXPECT_EQ(router.shownSheet(), VektamorSheet::settings);
}

TEST_F(CardWidgets, ServersSheetTakesThousandsOfNodes) {
    door(m_store).setNodes(manyNodes(5000));
    ServersSheet sheet(*m_store, {});
    sheet.resize(460, 640);
    sheet.show();
    // 5000 servers plus the Automatic row.
    EXPECT_EQ(sheet.list()->rows().size(), 5001u);
    sheet.findChild<QLineEdit*>("search")->setText(QStringLiteral("Server 4999"));
    // The search keeps Automatic plus the single match.
    ASSERT_EQ(sheet.list()->rows().size(), 2u);
    EXPECT_EQ(sheet.list()->rows()[1].title, "Server 4999");
    EXPECT_FALSE(sheet.grab().isNull());
}

TEST_F(CardWidgets, ModeCardTapsSendOnlyUnselectedModes) {
    ASSERT_EQ(keychainSaveCredentials(QStringLiteral("alice"), QStringLiteral("pa55-secret")),
              KeychainSave::kept);
    door(m_store).setConnectionModeValue(QStringLiteral("dpi"));
    door(m_store).setConnectionModeSelectable({"dpi", "gaming"});
    door(m_store).setConnectionModeMessage(QStringLiteral("<b>Ask</b> your admin"));
    ModeCard card(*m_store);
    card.resize(420, 320);
    card.show();
    settle();
    auto* notice = card.findChild<PlainLabel*>("modeNotice");
    EXPECT_EQ(notice->text(), "<b>Ask</b> your admin");
    // The notice is plain text, so the markup is shown as written instead of being rendered.
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);

    // Tile 0 is the already selected "dpi", so clicking it sends no mode request.
    QTest::mouseClick(card.findChild<ModeTileButton*>("modeTile0"), Qt::LeftButton); // selected
    settle();
    EXPECT_EQ(m_panel.count("mode"), 0);
    QTest::mouseClick(card.findChild<ModeTileButton*>("modeTile1"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m_panel.count("mode") == 1; }));
    EXPECT_EQ(m_panel.last("mode")->args.value("mode").toString(), "gaming");
    settle();
    // After sending, a spinner shows and the tile that was sent is disabled.
    EXPECT_TRUE(card.findChild<VkSpinner*>("modeSpinner")->isVisible());
    EXPECT_FALSE(card.findChild<ModeTileButton*>("modeTile1")->isEnabled());
}

TEST_F(CardWidgets, PelorinSwitchWritesTheSetting) {
    m_store->choosePelorinRouting(true);
    ModeCard card(*m_store);
    card.show();
    settle();
    auto* pelorin = card.findChild<VkSwitch*>("pelorinSwitch");
    ASSERT_TRUE(pelorin->isChecked());
    pelorin->click();
    settle();
    EXPECT_FALSE(m_store->pelorinRouting());
    // Switching off writes false to the saved defaults and updates the line text.
    EXPECT_EQ(m_defaults->value(QStringLiteral("VektamorPelorinRouting")), QVariant(false));
    EXPECT_EQ(card.findChild<PlainLabel*>("pelorinLine")->text(), "Off · route picks without AI");
}

TEST_F(CardWidgets, SessionMonitorRangePicker) {
    auto card = std::make_unique<SessionMonitorCard>(*m_store);
    card->resize(420, 700);
    card->show();
    EXPECT_EQ(card->range(), ChartRange::m15);
    // Picking the 24-hour range with no day history shows the empty label in place of the latency
    // chart.
    QTest::mouseClick(card->findChild<RangeChip*>("range-24 h"), Qt::LeftButton);
    EXPECT_EQ(card->range(), ChartRange::d1);
    EXPECT_TRUE(card->findChild<PlainLabel*>("dayEmpty")->isVisible());
    EXPECT_FALSE(card->findChild<LatencyChart*>("latencyChart")->isVisible());

    // A new card starts at 15m again.
    card = std::make_unique<SessionMonitorCard>(*m_store);
    EXPECT_EQ(card->range(), ChartRange::m15);
}

TEST_F(CardWidgets, OutOfRangeHistoryAndSamplesDrawWithoutHarm) {
    const double now = double(cardstest::fixedNow().toSecsSinceEpoch());
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    VektamorDayHistory day;
    for (int i = 0; i < 5000; ++i)
        day.buckets.push_back({now - 80000 + i, i % 3 ? -inf : nan, i % 2 ? inf : 1e308, nan, i % 7, i % 5});
    door(m_store).setDayHistory(day);
    door(m_store).setSamples(cardstest::samples({nan, inf, -5.0, 1e300, std::nullopt}));
    SessionMonitorCard card(*m_store);
    card.resize(420, 800);
    card.show();
    EXPECT_FALSE(card.grab().isNull());
    card.setRange(ChartRange::d1);
    EXPECT_FALSE(card.grab().isNull());
    const auto* summary = card.findChild<SummaryRowView*>("daySummary");
    ASSERT_TRUE(summary);
    for (const SummaryCell& cell : summary->cells())
        EXPECT_FALSE(cell.value.isEmpty());
    ReadoutStrip strip(*m_store);
    EXPECT_FALSE(strip.grab().isNull());
}

TEST_F(CardWidgets, ReadoutStripFollowsSamples) {
    ReadoutStrip strip(*m_store);
    // With no samples the first cell shows a dash placeholder.
    EXPECT_EQ(strip.model().cells[0].value, "\u2013");
    door(m_store).setSamples(cardstest::samples({20.0, std::nullopt, 42.7}));
    settle();
    // The latest sample, 42.7, shows as "42". The second cell's unit counts all three samples,
    // including the missing one.
    EXPECT_EQ(strip.model().cells[0].value, "42");
    EXPECT_EQ(strip.model().cells[1].unit, "/ 3");
}

} // namespace
