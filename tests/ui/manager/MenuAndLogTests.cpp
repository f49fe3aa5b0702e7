/*
 * Tests the tunnel status menu, the log window and the password dialog against the scripted
 * manager and recorded services that WidgetTest provides. Menu tests build a TunnelStatusMenu over
 * the loaded manager and register its adapter with the tracker. They then change the manager and
 * wait before checking the visible items. Log window tests write lines into a ring log file in a
 * temporary directory, open a LogWindow over that file with a 5 ms update interval, and poll its
 * table model until the rows show up. The password dialog test drives the prompt directly and
 * checks the value passed to its completion.
 */
#include "WidgetTestSupport.h"

#include "config/core/RingLog.h"
#include "platform/Strings.h"
#include "ui/manager/LogWindow.h"
#include "ui/manager/PasswordDialog.h"
#include "ui/manager/TunnelStatusMenu.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace widgettest;
using platform::localizedFormat;
using platform::localizedString;

namespace {

// Holds the menu in the fixture so its lifetime can be ended before the base fixture's teardown
// runs.
class MenuTest : public WidgetTest {
protected:
    // The menu goes first, while the tracker it registered with still exists; WidgetTest::TearDown
    // releases the tracker.
    void TearDown() override {
        menu.reset();
        WidgetTest::TearDown();
    }
    // Needs loadManager() to have run. track() must come before setStatusMenu, because that call
    // goes through the tracker it creates.
    TunnelStatusMenu& makeMenu() {
        track();
        menu = std::make_unique<TunnelStatusMenu>(manager.get(), services);
        tracker->setStatusMenu(menu->trackerAdapter());
        return *menu;
    }
    std::unique_ptr<TunnelStatusMenu> menu;
};

// Menu item names in menu order; comparing them with managerNames() checks both membership and
// order.
QStringList itemNames(const TunnelStatusMenu& menu) {
    QStringList names;
    for (TunnelMenuItem* item : menu.tunnelItems())
        names.append(item->tunnel()->name());
    return names;
}

} // namespace

// Ten tunnels stay inline in the menu. An eleventh switches to submenu style with all 11 in the
// breakdown menu, and removing it switches back and empties the breakdown.
TEST_F(MenuTest, TunnelItemsMoveIntoTheSubmenuFromTheEleventhTunnel) {
    loadManager();
    for (int i = 0; i < 10; ++i)
        addTunnel(QStringLiteral("T%1").arg(i));
    TunnelStatusMenu& m = makeMenu();
    EXPECT_FALSE(m.isSubmenuStyle());
    EXPECT_FALSE(m.tunnelsItem()->isVisible());
    EXPECT_EQ(m.numberOfTunnelItems(), 10);

    TunnelContainer* extra = addTunnel("T5a");
    EXPECT_TRUE(m.isSubmenuStyle());
    EXPECT_TRUE(m.tunnelsItem()->isVisible());
    EXPECT_EQ(m.tunnelsBreakdownMenu()->actions().size(), 11);
    EXPECT_EQ(itemNames(m), managerNames(*manager));

    // The outer optional is engaged once the completion has run; the inner one holds the error, if
    // there is one. A successful removal is therefore not mistaken for "not called yet".
    std::optional<std::optional<TunnelsManagerError>> removed;
    manager->remove(extra, [&](std::optional<TunnelsManagerError> e) { removed = e; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    settle();
    EXPECT_FALSE(m.isSubmenuStyle());
    EXPECT_FALSE(m.tunnelsItem()->isVisible());
    EXPECT_EQ(itemNames(m), managerNames(*manager));
    EXPECT_TRUE(m.tunnelsBreakdownMenu()->actions().isEmpty());
}

TEST_F(MenuTest, StatusLinesFollowTheCurrentTunnel) {
    loadManager();
    // The ampersand shows up doubled in the item text, because a single '&' in Qt action text
    // marks a mnemonic.
    TunnelContainer* tunnel = addTunnel("Office & Co");
    TunnelStatusMenu& m = makeMenu();
    // The expected text is built with the same localization helpers, so the check does not depend
    // on the current translations.
    EXPECT_EQ(m.statusItem()->text(),
              localizedFormat(QStringLiteral("macStatus (%@)"),
                              {localizedString(QStringLiteral("tunnelStatusInactive"))}));
    EXPECT_FALSE(m.networksItem()->isVisible());
    EXPECT_FALSE(m.deactivateItem()->isVisible());
    ASSERT_EQ(m.tunnelItems().size(), 1);
    EXPECT_EQ(m.tunnelItems().first()->text(), QStringLiteral("Office && Co"));

    // Clicking an inactive tunnel activates it. The status line then reports active, the networks
    // line shows the allowed range, and the item is checked.
    m.tunnelClicked(m.tunnelItems().first());
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    settle();
    EXPECT_EQ(m.statusItem()->text(),
              localizedFormat(QStringLiteral("macStatus (%@)"),
                              {localizedString(QStringLiteral("tunnelStatusActive"))}));
    EXPECT_TRUE(m.networksItem()->isVisible());
    EXPECT_EQ(m.networksItem()->text(),
              localizedFormat(QStringLiteral("macMenuNetworks (%@)"), {"0.0.0.0/0"}));
    EXPECT_TRUE(m.deactivateItem()->isVisible());
    EXPECT_TRUE(m.tunnelItems().first()->isChecked());

    m.deactivateClicked();
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::inactive; }));
    // Checked without waiting, so the item must react as soon as the on-demand flag changes. An
    // inactive on-demand tunnel shows as partially checked with a suffix.
    tunnel->setIsActivateOnDemandEnabled(true);
    EXPECT_EQ(m.tunnelItems().first()->state(), Qt::PartiallyChecked);
    EXPECT_EQ(m.tunnelItems().first()->text(), QStringLiteral("Office && Co (On-Demand)"));
}

namespace {

// SetUp opens a ring log writer on a file in a fresh temporary directory. The window later reads
// that same file while the writer stays open.
class LogWindowTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        ring = ringlog_open(path().toUtf8().constData());
        ASSERT_TRUE(ring);
    }
    // The window is destroyed before the ring log it reads is closed.
    void TearDown() override {
        window.reset();
        ringlog_close(ring);
        WidgetTest::TearDown();
    }
    QString path() const { return dir.filePath(QStringLiteral("tunnel-log.bin")); }
    // The short update interval lets the polling loops see new lines quickly. The fixed size keeps
    // row layout and scroll range the same from run to run.
    LogWindow& open() {
        window = std::make_unique<LogWindow>(LogViewHelper::open(path()), services);
        window->setUpdateInterval(std::chrono::milliseconds(5));
        window->resize(640, 200);
        window->show();
        return *window;
    }
    QTemporaryDir dir;
    RingLog* ring = nullptr;
    std::unique_ptr<LogWindow> window;
};

} // namespace

// Markup-like text must come back verbatim in column 1. Save stays off until rows are loaded. New
// rows keep the scroll bar at the bottom only while the view is scrolled to the end.
TEST_F(LogWindowTest, ShowsTheRingLogsLinesAndFollowsTheEnd) {
    for (int i = 0; i < 40; ++i)
        ringlog_write_line(ring, "APP", "line <b>" + std::to_string(i) + "</b>");
    LogWindow& w = open();
    EXPECT_FALSE(w.saveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return w.tableView()->model()->rowCount() == 40; }));
    EXPECT_TRUE(w.saveButton()->isEnabled());
    EXPECT_TRUE(
        w.tableView()->model()->index(0, 1).data().toString().contains(QStringLiteral("line <b>0</b>")));
    QScrollBar* bar = w.tableView()->verticalScrollBar();
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());

    for (int i = 40; i < 80; ++i)
        ringlog_write_line(ring, "APP", "line " + std::to_string(i));
    ASSERT_TRUE(waitUntil([&] { return w.tableView()->model()->rowCount() == 80; }));
    settle();
    EXPECT_TRUE(w.isInScrolledToEndMode());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Moving the bar away from the bottom leaves scrolled-to-end mode at once. After the next 40
    // rows the bar must stay at 0.
    bar->setValue(0);
    EXPECT_FALSE(w.isInScrolledToEndMode());
    for (int i = 80; i < 120; ++i)
        ringlog_write_line(ring, "APP", "line " + std::to_string(i));
    ASSERT_TRUE(waitUntil([&] { return w.tableView()->model()->rowCount() == 120; }));
    settle();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(LogWindowTest, CopiesTheSelectedRowsInOrder) {
    for (int i = 0; i < 12; ++i)
        ringlog_write_line(ring, "APP", "row " + std::to_string(i));
    LogWindow& w = open();
    ASSERT_TRUE(waitUntil([&] { return w.tableView()->model()->rowCount() == 12; }));
    QItemSelection selection;
    // Rows are selected in the order 5, 2, 9. The clipboard must equal copyText for 2, 5, 9, so
    // copying orders the rows by index.
    for (int row : {5, 2, 9})
        selection.select(w.tableView()->model()->index(row, 0), w.tableView()->model()->index(row, 1));
    w.tableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Clearing first means a leftover clipboard text cannot satisfy the check.
    QApplication::clipboard()->clear();
    QTest::keyClick(w.tableView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), w.viewModel()->copyText({2, 5, 9}));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("row 9")));
}

TEST_F(LogWindowTest, SaveClosesOnSuccessAndAlertsOnFailure) {
    ringlog_write_line(ring, "APP", "one");
    LogWindow& w = open();
    ASSERT_TRUE(waitUntil([&] { return w.saveButton()->isEnabled(); }));
    QStringList written;
    // The dumper fails on its first call, when written holds 1 path, and succeeds on the second,
    // when it holds 2. So the first save raises an alert and the second one closes the window.
    w.setLogDumper([&](const std::string& p) {
        written.append(QString::fromStdString(p));
        return written.size() > 1;
    });
    // Each saveClicked consumes one queued answer; with an empty queue the save panel would answer
    // as a cancel.
    files->saveAnswers.push_back(dir.filePath(QStringLiteral("a.txt")));
    w.saveClicked();
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 1; }));
    EXPECT_EQ(alerts->alerts.first().title, LogViewModel::unableToWriteLogAlert().title);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(files->saveRequests.first().suggestedName.startsWith(QStringLiteral("tunnel-log-")));

    files->saveAnswers.push_back(dir.filePath(QStringLiteral("b.txt")));
    w.saveClicked();
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(written.size(), 2);
}

// The log path lies under a directory that does not exist. The window shows no rows, keeps save
// disabled and leaves its progress indicator visible.
TEST_F(LogWindowTest, UnreadableLogLeavesTheTableEmptyAndSaveOff) {
    window = std::make_unique<LogWindow>(LogViewHelper::open(dir.filePath(QStringLiteral("missing/x.bin"))),
                                         services);
    window->setUpdateInterval(std::chrono::milliseconds(5));
    window->show();
    settle(20);
    EXPECT_EQ(window->tableView()->model()->rowCount(), 0);
    EXPECT_FALSE(window->saveButton()->isEnabled());
    EXPECT_TRUE(window->progressIndicator()->isVisible());
}

// Runs once accepting and once rejecting. Accept must hand over the UTF-8 bytes of the typed text
// ("pass" plus U+00E4), reject must hand over nullopt, and both must empty the field.
TEST(PasswordDialogTest, PromptHandsOverThePasswordAndEmptiesTheField) {
    useFixedLook();
    for (bool accept : {true, false}) {
        std::optional<std::optional<QByteArray>> answer;
        PasswordDialog::prompt(QStringLiteral("<b>reason</b>"),
                               [&](std::optional<QByteArray> p) { answer = p; });
        PasswordDialog* dialog = nullptr;
        // Only visible dialogs are taken, so one closed in the previous round is not picked up.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<PasswordDialog*>(widget); d && d->isVisible())
                dialog = d;
        }
        ASSERT_TRUE(dialog);
        // Plain text format keeps the "<b>reason</b>" markup from being rendered.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("pass"));
        dialog->passwordField()->insert(QStringLiteral("\u00e4"));
        QLineEdit* field = dialog->passwordField();
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(field->text().isEmpty());
        if (accept)
            EXPECT_EQ(*answer, QStringLiteral("pass\u00e4").toUtf8());
        else
            EXPECT_FALSE(answer->has_value());
        settle(3);
    }
}
