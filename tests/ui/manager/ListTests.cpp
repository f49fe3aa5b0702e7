/*
 * These tests drive ManageTunnelsRoot and its TunnelsListView through the fixture's test doubles.
 * Files answers open and save panels from queues, alerts records presented alerts, auth hands out
 * queued owner-check outcomes, and backend supplies VPN records. Tests cover import, export,
 * delete confirmation, how the selection follows changes, which detail pane shows, double-click
 * start and stop, and plain-text display. A test loads the manager and usually adds tunnels before
 * makeRoot. Asynchronous results are awaited with waitUntil, and settle lets follow-up work land
 * before the checks.
 */
#include "WidgetTestSupport.h"

#include "platform/Strings.h"
#include "ui/manager/DeleteTunnelsConfirmation.h"
#include "ui/manager/KeyValueRow.h"
#include "ui/manager/ManageTunnelsRoot.h"
#include "ui/manager/TunnelDetailView.h"
#include "ui/manager/TunnelEditor.h"
#include "ui/manager/TunnelListModel.h"
#include "ui/manager/TunnelsListView.h"
#include "ui/manager/model/ZipImportExport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <unistd.h>

using namespace widgettest;
using platform::localizedFormat;
using platform::localizedString;

namespace {

// Rows are read in model order through DisplayRole, so comparing with managerNames checks that the
// list matches the manager's order.
QStringList rowNames(const TunnelListModel& model) {
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names.append(model.data(model.index(i), Qt::DisplayRole).toString());
    return names;
}

class ListTest : public WidgetTest {
protected:
    // The root was built on the fixture's manager and services, so it is destroyed before the base
    // teardown runs.
    void TearDown() override {
        root.reset();
        WidgetTest::TearDown();
    }
    ManageTunnelsRoot& makeRoot() {
        // track() runs before tracker is used two lines below to take the root's adapter.
        track();
        root = std::make_unique<ManageTunnelsRoot>(manager.get(), services);
        tracker->setManageTunnelsRootViewController(root->trackerAdapter());
        root->resize(720, 480);
        root->show();
        return *root;
    }
    TunnelsListView& list() { return *root->tunnelsList(); }
    // Each row becomes its own one-row range, and ClearAndSelect replaces whatever was selected.
    // An empty list therefore clears the selection.
    void selectRows(const QList<int>& rows) {
        QItemSelection selection;
        for (int row : rows)
            selection.select(list().model()->index(row), list().model()->index(row));
        list().listView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    std::unique_ptr<ManageTunnelsRoot> root;
};

} // namespace

TEST_F(ListTest, EmptyListShowsTheImportPaneAndTheFirstTunnelIsSelected) {
    loadManager();
    ManageTunnelsRoot& r = makeRoot();
    auto* pane = qobject_cast<ButtonedDetailPane*>(r.detailContent());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->button()->text(), localizedString(QStringLiteral("macButtonImportTunnels")));
    // With no tunnels, the edit and remove actions return false.
    EXPECT_FALSE(r.handleEditTunnelAction());
    EXPECT_FALSE(r.handleRemoveTunnelAction());

    list().handleAddEmptyTunnelAction();
    TunnelEditor* editor = list().editor();
    ASSERT_TRUE(editor);
    editor->nameRow()->valueField()->setText(QStringLiteral("First"));
    editor->save();
    // Saving is asynchronous, so the test waits for the row before checking that the only tunnel
    // is selected.
    ASSERT_TRUE(waitUntil([&] { return list().model()->rowCount() == 1; }));
    settle();
    EXPECT_EQ(list().selectedRows(), QList<int>{0});
    ASSERT_TRUE(r.tunnelDetail());
    EXPECT_EQ(r.tunnelDetail()->tunnel()->name(), QStringLiteral("First"));

    // A second tunnel does not move the selection.
    addTunnel("Another");
    // Rows are sorted by name, so "Another" lands at row 0 and the selected "First" moves to row
    // 1: the selection stays on the tunnel, not the row.
    EXPECT_EQ(rowNames(*list().model()), (QStringList{"Another", "First"}));
    EXPECT_EQ(list().selectedRows(), QList<int>{1});
}

TEST_F(ListTest, ImportsConfFilesAndZipArchives) {
    loadManager();
    makeRoot();
    QTemporaryDir dir;
    // The file name has spaces around "office"; the imported tunnel is named "office", as checked
    // below.
    const QString confPath = dir.filePath(QStringLiteral(" office .conf"));
    QFile conf(confPath);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(confText().toUtf8());
    conf.close();
    const QString zipPath = dir.filePath(QStringLiteral("more.zip"));
    // The outer optional is set once the callback has run, and an empty inner value means the
    // export succeeded.
    std::optional<std::optional<ZipArchiveError>> exported;
    ZipExporter::exportConfigurations({*makeConfiguration("alpha"), *makeConfiguration("beta")}, zipPath,
                                      [&](std::optional<ZipArchiveError> error) { exported = error; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
    ASSERT_FALSE(*exported);

    // A single panel answer carries both paths, so one import takes in the conf and both tunnels
    // from the zip: three in all.
    files->openAnswers.push_back({confPath, zipPath});
    list().handleImportTunnelAction();
    ASSERT_TRUE(waitUntil([&] { return manager->numberOfTunnels() == 3; }));
    settle();
    EXPECT_EQ(files->openSuffixes, (QStringList{"conf", "zip"}));
    EXPECT_EQ(managerNames(*manager), (QStringList{"alpha", "beta", "office"}));
    EXPECT_EQ(rowNames(*list().model()), managerNames(*manager));
    EXPECT_TRUE(alerts->alerts.isEmpty());

    // Importing the same file again: the name is taken, and the single file's error shows.
    files->openAnswers.push_back({confPath});
    list().handleImportTunnelAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 1; }));
    // The alert is presented from the list view itself.
    EXPECT_EQ(alerts->alerts.first().source, &list());

    // A cancelled panel does nothing.
    list().handleImportTunnelAction();
    settle();
    EXPECT_EQ(alerts->alerts.size(), 1);
}

TEST_F(ListTest, ExportWritesEveryTunnelOnlyAfterTheOwnerConfirmed) {
    loadManager();
    addTunnel("alpha");
    addTunnel("beta");
    makeRoot();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tunnels-export.zip"));

    // A refused owner check stops the export before any save panel is requested.
    auth->queueOutcome(platform::DeviceOwnerAuth::Outcome::refused);
    list().handleExportTunnelsAction();
    settle();
    EXPECT_TRUE(files->saveRequests.isEmpty());

    auth->queueOutcome(platform::DeviceOwnerAuth::Outcome::authenticated);
    files->saveAnswers.push_back(path);
    list().handleExportTunnelsAction();
    // The export is asynchronous; the file's appearance marks completion, and reading it back must
    // yield both tunnels.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    ASSERT_EQ(files->saveRequests.size(), 1);
    EXPECT_EQ(files->saveRequests.first().suggestedName, QStringLiteral("tunnels-export.zip"));
    const ZipImportResult result = ZipImporter::importConfigurations(path);
    ASSERT_EQ(result.configurations.size(), 2u);
    EXPECT_EQ(auth->reasons().last(), localizedString(QStringLiteral("macExportPrivateData")));
}

TEST_F(ListTest, ExportWithoutTunnelsShowsTheNoTunnelsAlert) {
    loadManager();
    makeRoot();
    // Here the owner check passes with no password, yet with no tunnels the no-tunnels alert shows
    // and no file is written.
    auth->queueOutcome(platform::DeviceOwnerAuth::Outcome::noPassword);
    QTemporaryDir dir;
    files->saveAnswers.push_back(dir.filePath(QStringLiteral("x.zip")));
    list().handleExportTunnelsAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 1; }));
    EXPECT_EQ(alerts->alerts.first().title, ZipExporter::noTunnelsAlertText().title);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.zip"))));
}

// The confirmation remembers the tunnels, not their rows: tunnels added and removed while it is
// open shift the rows, and only the tunnels the user chose go.
TEST_F(ListTest, DeleteRemovesTheChosenTunnelsWhileTheListChanges) {
    loadManager();
    for (const char* name : {"A", "B", "C", "D", "E"})
        addTunnel(name);
    makeRoot();
    // Fatal mode aborts on any inconsistency in the model's signals while rows shift below.
    QAbstractItemModelTester tester(list().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With rows sorted A to E, rows 1 and 3 are B and D.
    selectRows({1, 3});
    ASSERT_TRUE(root->handleRemoveTunnelAction());
    DeleteTunnelsConfirmation* confirmation = list().deleteConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(
        confirmation->messageText(),
        localizedFormat(QStringLiteral("macDeleteMultipleTunnelsConfirmationAlertMessage (%d)"), {"2"}));

    // Adding AA pushes B to row 2, and D is then removed outside the confirmation. Deleting
    // therefore takes only B, leaving A, AA, C, E.
    addTunnel("AA"); // row 1 now
    std::optional<std::optional<TunnelsManagerError>> removed;
    manager->remove(manager->tunnelNamed(QStringLiteral("D")),
                    [&](std::optional<TunnelsManagerError> e) { removed = e; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    settle();
    EXPECT_EQ(rowNames(*list().model()), (QStringList{"A", "AA", "B", "C", "E"}));

    // The guard tracks whether the confirmation has been destroyed, since the wait treats either
    // destruction or hiding as done.
    QPointer<DeleteTunnelsConfirmation> guard(confirmation);
    confirmation->deleteClicked();
    // While the deletion runs, both buttons are disabled, so it cannot be repeated or cancelled
    // midway.
    EXPECT_TRUE(confirmation->isDeleting());
    EXPECT_FALSE(confirmation->deleteButton()->isEnabled());
    EXPECT_FALSE(confirmation->cancelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
    EXPECT_EQ(managerNames(*manager), (QStringList{"A", "AA", "C", "E"}));
    EXPECT_EQ(rowNames(*list().model()), managerNames(*manager));
    EXPECT_FALSE(list().isRemovingTunnelsFromWithinTheApp());
    EXPECT_EQ(list().selectedRows().size(), 1);
}

TEST_F(ListTest, RemovingTheLastRowsSelectsTheRowBefore) {
    loadManager();
    for (const char* name : {"A", "B", "C", "D", "E"})
        addTunnel(name);
    makeRoot();
    // Rows 3 and 4 are D and E, the last two. Once they go, row 2, C, is selected and its detail
    // shows.
    selectRows({3, 4});
    list().handleRemoveTunnelAction();
    list().deleteConfirmation()->deleteClicked();
    ASSERT_TRUE(waitUntil([&] { return manager->numberOfTunnels() == 3; }));
    settle();
    EXPECT_EQ(list().selectedRows(), QList<int>{2});
    EXPECT_EQ(root->tunnelDetail()->tunnel()->name(), QStringLiteral("C"));
}

TEST_F(ListTest, CancelRemovesNothingAndAnEmptySelectionAsksNothing) {
    loadManager();
    addTunnel("A");
    addTunnel("B");
    makeRoot();
    selectRows({0});
    list().handleRemoveTunnelAction();
    ASSERT_TRUE(list().deleteConfirmation());
    list().deleteConfirmation()->cancelButton()->click();
    settle();
    EXPECT_EQ(manager->numberOfTunnels(), 2);
    EXPECT_FALSE(list().deleteConfirmation());

    // With nothing selected, the root reports the remove action as not handled and the list opens
    // no confirmation.
    list().listView()->selectionModel()->clearSelection();
    EXPECT_FALSE(root->handleRemoveTunnelAction());
    list().handleRemoveTunnelAction();
    EXPECT_FALSE(list().deleteConfirmation());
}

TEST_F(ListTest, TunnelRemovedFromOutsideMovesTheSelection) {
    loadManager();
    for (const char* name : {"A", "B", "C"})
        addTunnel(name);
    makeRoot();
    // C sits at row 2, the last row; when it is removed from outside, the selection moves to row
    // 1.
    selectRows({2});
    std::optional<std::optional<TunnelsManagerError>> removed;
    manager->remove(manager->tunnelNamed(QStringLiteral("C")),
                    [&](std::optional<TunnelsManagerError> e) { removed = e; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    settle();
    EXPECT_EQ(list().selectedRows(), QList<int>{1});
}

TEST_F(ListTest, SeveralSelectedShowOneDeletePaneAndAForeignTunnelItsOwnPane) {
    // The record carries a UID one above the current user's, which makes this tunnel the one shown
    // with the unusable pane below.
    const qlonglong uid = getuid();
    platform::vpn::VpnManagerRecord foreign;
    foreign.localizedDescription = QStringLiteral("Foreign");
    foreign.enabled = true;
    platform::vpn::TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.vektamor.client.tunnel");
    protocol.providerConfiguration = {{QStringLiteral("ConfText"), confText()},
                                      {QStringLiteral("UID"), uid + 1}};
    foreign.protocolConfiguration = protocol;
    backend->setRecords({foreign});
    loadManager();
    addTunnel("A");
    addTunnel("B");
    ManageTunnelsRoot& r = makeRoot();
    // Several selected rows show one buttoned pane. Growing the selection to three keeps the same
    // pane object, updates its count to 3 and leaves no tunnel detail.
    selectRows({0, 1});
    auto* pane = qobject_cast<ButtonedDetailPane*>(r.detailContent());
    ASSERT_TRUE(pane);
    selectRows({0, 1, 2});
    EXPECT_EQ(r.detailContent(), pane);
    EXPECT_EQ(pane->button()->text(), localizedFormat(QStringLiteral("macButtonDeleteTunnels (%d)"), {"3"}));
    EXPECT_FALSE(r.tunnelDetail());

    // "Foreign" sorts after A and B, so it is row 2. Its pane's button opens a confirmation for
    // that single tunnel.
    selectRows({2});
    ASSERT_EQ(list().model()->tunnelAt(2)->name(), QStringLiteral("Foreign"));
    auto* unusable = qobject_cast<UnusableTunnelDetailPane*>(r.detailContent());
    ASSERT_TRUE(unusable);
    unusable->button()->click();
    ASSERT_TRUE(list().deleteConfirmation());
    EXPECT_EQ(list().deleteConfirmation()->messageText(),
              localizedFormat(QStringLiteral("macDeleteTunnelConfirmationAlertMessage (%@)"), {"Foreign"}));
}

TEST_F(ListTest, DoubleClickStartsAndStops) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("A");
    makeRoot();
    // Each double-click on row 0 toggles the tunnel, and the test waits for each status change.
    // Row 7 is past the end, and nothing is expected of it beyond the test completing.
    list().listDoubleClicked(0);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::active; }));
    list().listDoubleClicked(0);
    ASSERT_TRUE(waitUntil([&] { return tunnel->status() == TunnelStatus::inactive; }));
    list().listDoubleClicked(7);
}

// Outside text stays text: names with markup and ampersands show as they are.
TEST_F(ListTest, OutsideTextIsShownAsPlainText) {
    loadManager();
    const QString name = QStringLiteral("<b>Bold</b> & Co");
    ASSERT_TRUE(addTunnel(name));
    makeRoot();
    EXPECT_EQ(rowNames(*list().model()), QStringList{name});
    selectRows({0});
    list().handleRemoveTunnelAction();
    DeleteTunnelsConfirmation* confirmation = list().deleteConfirmation();
    ASSERT_TRUE(confirmation);
    for (QLabel* label : confirmation->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(confirmation->messageText().contains(name));
    confirmation->reject();

    MessageBoxAlertPresenter messageBoxes;
    // The presenter is called through the AlertPresenter reference. The test expects the
    // completion to have run by the time presentAlert returns, and the box to be a child of root.
    AlertPresenter& presenter = messageBoxes;
    bool presented = false;
    presenter.presentAlert(name, name, root.get(), [&] { presented = true; });
    EXPECT_TRUE(presented);
    QMessageBox* box = root->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Only labels with text are checked; empty ones are skipped.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(box->text(), name);
    box->close();
}
