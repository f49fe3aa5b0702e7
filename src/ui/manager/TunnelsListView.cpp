/*
 * Shows the tunnel list with add, remove and action buttons beneath it, and turns those buttons,
 * keys and double clicks into the editor, import, delete, log and export flows. The rows come from
 * a TunnelListModel that this view changes only when the tracker calls insertTunnelRow,
 * removeTunnelRow, reloadTunnelRow or moveTunnelRow through a ListAdapter. Selection changes go
 * out as sorted row lists through tunnelsSelected, and an empty list through tunnelsListEmpty. The
 * editor, the delete confirmation and the log window are each tracked by a QPointer, so only one
 * of each is open at a time.
 */
#include "ui/manager/TunnelsListView.h"

#include "platform/Strings.h"
#include "tunnel/TunnelsManager.h"
#include "ui/manager/DeleteTunnelsConfirmation.h"
#include "ui/manager/ImportPanel.h"
#include "ui/manager/LogWindow.h"
#include "ui/manager/TunnelEditor.h"
#include "ui/manager/TunnelListModel.h"
#include "ui/manager/TunnelStatusTexts.h"
#include "ui/manager/model/ZipImportExport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using platform::localizedFormat;
using platform::localizedString;

namespace {

// Forwards the tracker's row calls through a QPointer, so calls that arrive after the view is
// destroyed do nothing.
class ListAdapter : public TunnelsListTableViewController {
public:
    explicit ListAdapter(TunnelsListView* list) : m_list(list) {}
    void insertTunnelRow(int index) override {
        if (m_list)
            m_list->insertTunnelRow(index);
    }
    void removeTunnelRow(int index) override {
        if (m_list)
            m_list->removeTunnelRow(index);
    }
    void reloadTunnelRow(int index) override {
        if (m_list)
            m_list->reloadTunnelRow(index);
    }
    void moveTunnelRow(int from, int to) override {
        if (m_list)
            m_list->moveTunnelRow(from, to);
    }

private:
    QPointer<TunnelsListView> m_list;
};

QString menuText(const char* key) {
    return escapedMnemonicText(localizedString(QString::fromLatin1(key)));
}

} // namespace

// The log helper factory is stored so that each new log window gets its own helper.
TunnelsListView::TunnelsListView(TunnelsManager* manager, const ManagerServices& services, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_services(services),
      m_logHelperFactory([] { return LogViewHelper::openAppGroupLog(); }),
      m_adapter(std::make_shared<ListAdapter>(this)) {
    m_model = new TunnelListModel(manager, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // Extended selection lets several tunnels be chosen and removed at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TunnelsListView::selectionChanged);
    connect(m_list, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { listDoubleClicked(index.row()); });

    m_addButton = new QToolButton(this);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(m_addButton);
    addMenu->addAction(menuText("macMenuAddEmptyTunnel"), QKeySequence(QStringLiteral("Ctrl+N")), this,
                       &TunnelsListView::handleAddEmptyTunnelAction);
    addMenu->addAction(menuText("macMenuImportTunnels"), QKeySequence(QStringLiteral("Ctrl+O")), this,
                       &TunnelsListView::handleImportTunnelAction);
    m_addButton->setMenu(addMenu);
    m_removeButton = new QToolButton(this);
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_removeButton->setMinimumWidth(26);
    connect(m_removeButton, &QToolButton::clicked, this, &TunnelsListView::handleRemoveTunnelAction);
    m_actionButton = new QToolButton(this);
    m_actionButton->setText(QStringLiteral("\u2026"));
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    auto* actionMenu = new QMenu(m_actionButton);
    actionMenu->addAction(menuText("macMenuViewLog"), this, &TunnelsListView::handleViewLogAction);
    actionMenu->addAction(menuText("macMenuExportTunnels"), this,
                          &TunnelsListView::handleExportTunnelsAction);
    m_actionButton->setMenu(actionMenu);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    bar->addWidget(m_addButton);
    bar->addWidget(m_removeButton);
    bar->addWidget(m_actionButton);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addLayout(bar);
    setFixedWidth(180);
    setMinimumHeight(120);
}

TunnelsListView::~TunnelsListView() = default;

void TunnelsListView::initialSelection() {
    // Prefers the operating tunnel's row, then the first row; with no rows it reports an empty
    // list instead.
    if (selectOperatingTunnel())
        return;
    if (m_model->rowCount() > 0)
        selectRow(0);
    else
        emit tunnelsListEmpty();
}

QList<int> TunnelsListView::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorted ascending because handleRemoveTunnelAction takes the first and last entries as the
    // bounds of the selection.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TunnelsListView::selectRow(int row) {
    const QModelIndex index = m_model->index(row);
    // An out-of-range row gives an invalid index and changes nothing.
    if (!index.isValid())
        return;
    m_list->scrollTo(index);
    // ClearAndSelect replaces any multi-selection, which fires selectionChanged and so
    // tunnelsSelected.
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TunnelsListView::selectionChanged() {
    const QList<int> rows = selectedRows();
    // An empty selection emits no signal.
    if (!rows.isEmpty())
        emit tunnelsSelected(rows);
}

bool TunnelsListView::selectOperatingTunnel() {
    TunnelContainer* tunnel = m_manager ? m_manager->operatingTunnel() : nullptr;
    const int row = tunnel ? m_model->rowOf(tunnel) : -1;
    if (row < 0)
        return false;
    selectRow(row);
    return true;
}

void TunnelsListView::handleAddEmptyTunnelAction() {
    // Only one editor at a time; m_editor becomes null on its own once the editor, deleted on
    // close, is destroyed.
    if (m_editor)
        return;
    // A null tunnel asks for an editor for a new tunnel; if create still returns nothing, no sheet
    // opens.
    TunnelEditor* editor = TunnelEditor::create(m_manager, nullptr, m_services, this);
    if (!editor)
        return;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // After a save the new tunnel is selected, but only if the tracker has already inserted its
    // row.
    connect(editor, &TunnelEditor::tunnelSaved, this, [this](TunnelContainer* tunnel) {
        const int row = m_model->rowOf(tunnel);
        if (row >= 0)
            selectRow(row);
    });
    m_editor = editor;
    editor->open();
}

void TunnelsListView::handleImportTunnelAction() {
    presentImportPanel(m_manager, this, m_services);
}

void TunnelsListView::handleRemoveTunnelAction() {
    if (!m_manager || m_confirmation)
        return;
    QList<int> rows;
    for (int row : selectedRows()) {
        if (row >= 0 && row < m_model->rowCount())
            rows.append(row);
    }
    if (rows.isEmpty())
        return;
    // Picks the row after the last selected one or, if that is past the end, the row before the
    // first. Example with six rows: removing 2 and 3 picks 4; removing 4 and 5 gives 6, out of
    // range, so it picks 3; removing row 0 of one row picks 0, which is itself removed and so
    // never selected.
    int rowToSelect = rows.last() + 1;
    if (rowToSelect >= m_model->rowCount())
        rowToSelect = qMax(0, rows.first() - 1);
    // The tunnels themselves, not their rows: the list may change while the sheet is open.
    QList<QPointer<TunnelContainer>> tunnels;
    for (int row : rows)
        tunnels.append(m_model->tunnelAt(row));
    QPointer<TunnelContainer> tunnelToSelect = m_model->tunnelAt(rowToSelect);

    auto* confirmation = new DeleteTunnelsConfirmation(this);
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setMessageText(
        tunnels.size() == 1
            ? localizedFormat(QStringLiteral("macDeleteTunnelConfirmationAlertMessage (%@)"),
                              {tunnels.first()->name()})
            : localizedFormat(QStringLiteral("macDeleteMultipleTunnelsConfirmationAlertMessage (%d)"),
                              {QString::number(tunnels.size())}));
    confirmation->setInformativeText(localizedString(QStringLiteral("macDeleteTunnelConfirmationAlertInfo")));
    // Runs when Delete is confirmed, possibly after the list has changed, so tunnels that were
    // destroyed or are no longer in the manager are dropped.
    confirmation->onDeleteClicked = [self = QPointer<TunnelsListView>(this), tunnels,
                                     tunnelToSelect](std::function<void()> completion) {
        if (!self || !self->m_manager)
            return;
        QList<TunnelContainer*> remaining;
        for (const auto& tunnel : tunnels) {
            if (tunnel && self->m_manager->indexOf(tunnel) >= 0)
                remaining.append(tunnel);
        }
        // The neighbour is selected before removal starts, unless it is being removed itself.
        if (tunnelToSelect && !remaining.contains(tunnelToSelect.data())) {
            const int row = self->m_model->rowOf(tunnelToSelect);
            if (row >= 0)
                self->selectRow(row);
        }
        // m_isRemoving stops removeTunnelRow from choosing its own selection while these rows
        // disappear. The completion clears it and shows any error before the sheet's completion
        // runs.
        self->m_isRemoving = true;
        self->m_manager->removeMultiple(remaining,
                                        [self, completion](const std::optional<TunnelsManagerError>& error) {
                                            if (!self)
                                                return;
                                            self->m_isRemoving = false;
                                            if (error && self->m_services.alerts)
                                                self->m_services.alerts->presentErrorAlert(*error, self);
                                            completion();
                                        });
    };
    m_confirmation = confirmation;
    confirmation->open();
}

void TunnelsListView::handleViewLogAction() {
    // One log window at a time; m_logWindow becomes null on its own once the window, deleted on
    // close, is destroyed.
    if (m_logWindow)
        return;
    // With no factory the window is given a null helper.
    auto* window = new LogWindow(m_logHelperFactory ? m_logHelperFactory() : nullptr, m_services, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_logWindow = window;
    window->open();
}

void TunnelsListView::handleExportTunnelsAction() {
    // Without an owner-authentication service export does nothing; otherwise the user must confirm
    // access to private data before the save dialog opens.
    if (!m_services.ownerAuth)
        return;
    confirmPrivateDataAccess(
        *m_services.ownerAuth, localizedString(QStringLiteral("macExportPrivateData")), this, [this] {
            if (!m_services.fileDialogs)
                return;
            FileDialogs::SaveOptions options;
            options.prompt = localizedString(QStringLiteral("macSheetButtonExportZip"));
            options.nameFieldLabel = localizedString(QStringLiteral("macNameFieldExportZip"));
            options.suggestedName = QStringLiteral("tunnels-export.zip");
            options.allowedSuffixes = {QStringLiteral("zip")};
            m_services.fileDialogs->saveFile(
                this, options, [self = QPointer<TunnelsListView>(this)](std::optional<QString> path) {
                    if (!self || !self->m_manager || !path)
                        return;
                    std::vector<TunnelConfiguration> configurations;
                    // Tunnels whose configuration cannot be read are skipped; if none are left, an
                    // alert is shown instead of exporting.
                    for (TunnelContainer* tunnel : self->m_manager->tunnels()) {
                        if (auto configuration = tunnel->storedConfiguration())
                            configurations.push_back(*configuration);
                    }
                    if (configurations.empty()) {
                        const AlertText alert = ZipExporter::noTunnelsAlertText();
                        if (self->m_services.alerts)
                            self->m_services.alerts->presentAlert(alert.title, alert.message, self);
                        return;
                    }
                    // An archive error is shown only if the view still exists when the export
                    // finishes.
                    ZipExporter::exportConfigurations(
                        std::move(configurations), *path, [self](std::optional<ZipArchiveError> error) {
                            if (self && error && self->m_services.alerts)
                                self->m_services.alerts->presentErrorAlert(ZipArchiveAppError(*error), self);
                        });
                });
        });
}

void TunnelsListView::listDoubleClicked(int row) {
    TunnelContainer* tunnel = m_model->tunnelAt(row);
    // A double click acts like the toggle button: it starts or stops the tunnel, or flips
    // on-demand.
    if (tunnel && m_manager)
        tunnelstatus::toggle(*m_manager, tunnel);
}

void TunnelsListView::keyPressEvent(QKeyEvent* event) {
    // Delete and Backspace remove the selected tunnels through the same confirmation as the remove
    // button; every other key goes to the base class.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        handleRemoveTunnelAction();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TunnelsListView::insertTunnelRow(int index) {
    m_model->insertTunnelRow(index);
    // The first tunnel added to an empty list is selected, which also reports it through
    // tunnelsSelected.
    if (m_model->rowCount() == 1)
        selectRow(0);
}

void TunnelsListView::removeTunnelRow(int index) {
    const QList<int> before = selectedRows();
    // Read before the removal, while the removed row's index still names that row.
    const bool wasOnlySelected = before.size() == 1 && before.first() == index;
    m_model->removeTunnelRow(index);
    const int count = m_model->rowCount();
    // Example: with six rows and only row 5 selected, removing it leaves five and selects min(5,
    // 4) = 4. This is skipped during a confirmed delete, whose handler has already chosen the
    // selection.
    if (count > 0 && wasOnlySelected && !m_isRemoving)
        selectRow(qMin(index, count - 1));
    // An empty list is reported whether or not a delete is in progress.
    if (count == 0)
        emit tunnelsListEmpty();
}

void TunnelsListView::reloadTunnelRow(int index) {
    m_model->reloadTunnelRow(index);
}

void TunnelsListView::moveTunnelRow(int from, int to) {
    m_model->moveTunnelRow(from, to);
}
