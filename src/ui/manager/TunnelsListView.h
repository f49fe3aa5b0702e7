#pragma once

#include "tunnel/TunnelsTracker.h"
#include "ui/manager/DeleteTunnelsConfirmation.h"
#include "ui/manager/LogWindow.h"
#include "ui/manager/ManagerServices.h"
#include "ui/manager/TunnelEditor.h"
#include "ui/manager/TunnelListModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QListView;
class QMenu;
class QToolButton;
class TunnelsManager;

// The window's left column: the tunnels, with add, remove and action buttons under them, and the
// tunnel-level commands (add empty, import, remove, export, view log, double-click toggling).
class TunnelsListView : public QWidget {
    Q_OBJECT
public:
    TunnelsListView(TunnelsManager* manager, const ManagerServices& services, QWidget* parent = nullptr);
    ~TunnelsListView() override;

    // The tracker's echoes reach the list through this.
    std::shared_ptr<TunnelsListTableViewController> trackerAdapter() const { return m_adapter; }

    TunnelListModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* actionButton() const { return m_actionButton; }
    TunnelEditor* editor() const { return m_editor; }
    DeleteTunnelsConfirmation* deleteConfirmation() const { return m_confirmation; }
    LogWindow* logWindow() const { return m_logWindow; }
    bool isRemovingTunnelsFromWithinTheApp() const { return m_isRemoving; }
    QList<int> selectedRows() const;
    void selectRow(int row);

    bool selectOperatingTunnel();
    // The operating tunnel, else the first row; an empty list tells tunnelsListEmpty.
    void initialSelection();
    void handleAddEmptyTunnelAction();
    void handleImportTunnelAction();
    void handleRemoveTunnelAction();
    void handleViewLogAction();
    void handleExportTunnelsAction();
    void listDoubleClicked(int row);
    // Whether the remove command can run now (it needs a selection).
    bool canRemove() const { return !selectedRows().isEmpty(); }

    void insertTunnelRow(int index);
    void removeTunnelRow(int index);
    void reloadTunnelRow(int index);
    void moveTunnelRow(int from, int to);

    // Where the log window reads from; the application group's ring log unless replaced.
    void setLogViewHelperFactory(std::function<std::unique_ptr<LogViewHelper>()> factory) {
        m_logHelperFactory = std::move(factory);
    }

signals:
    void tunnelsSelected(const QList<int>& rows);
    void tunnelsListEmpty();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void selectionChanged();

    QPointer<TunnelsManager> m_manager;
    ManagerServices m_services;
    TunnelListModel* m_model;
    QListView* m_list;
    QToolButton* m_addButton;
    QToolButton* m_removeButton;
    QToolButton* m_actionButton;
    QPointer<TunnelEditor> m_editor;
    QPointer<DeleteTunnelsConfirmation> m_confirmation;
    QPointer<LogWindow> m_logWindow;
    bool m_isRemoving = false;
    std::function<std::unique_ptr<LogViewHelper>()> m_logHelperFactory;
    std::shared_ptr<TunnelsListTableViewController> m_adapter;
};
