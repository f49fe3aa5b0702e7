#pragma once

#include "app/VektamorStore.h"
#include "tunnel/TunnelsManager.h"
#include "ui/shell/ShellViewModels.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AlertPresenter;
class MainWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class StatusItemController;
class StoreExtensionActivator;
class TunnelsTracker;
class VektamorSystemExtension;
struct ShellAlert;

namespace platform {
class Notifier;
namespace vpn {
class VpnBackend;
}
} // namespace platform

// What the application runs on. Not owned; each must outlive the delegate.
struct ShellServices {
    VektamorStoreServices store;                      // panel and probes required
    platform::vpn::VpnBackend* vpn = nullptr;         // the shared backend when absent
    StoreExtensionActivator* extension = nullptr;     // no activation when absent
    AlertPresenter* alerts = nullptr;                 // required
    platform::Notifier* notifier = nullptr;           // given the tray message as its fallback
    std::function<bool()> trayAvailable;              // the desktop's answer when absent
    std::function<void(int)> exit;                    // QCoreApplication::exit when absent
    std::function<QWidget*(VektamorStore&)> rootView; // the root view when absent
};

// The application: launch, tray item and its menu, main window, main menu, close and quit rules.
// It owns the tunnels manager, the tracker, the store and the window for the life of the process.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr auto closeNoteShownKey = "VektamorCloseNoteShown";

    explicit AppDelegate(ShellServices services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch body, after the event loop has started. `launchedAtLoginArgument`: started by the
    // login item, which stands in for the login helper by writing its stamp first.
    void launch(bool launchedAtLoginArgument);
    void tunnelsManagerReady(TunnelsManager::CreateResult result, bool launchedAtLogin);

    void showMainWindow();
    // The main window's close rule; true when it may close now.
    bool windowShouldClose();
    // The main menu's Quit.
    void confirmAndQuit();
    // The status menu's Quit.
    void quit();
    // The desktop session ends: the program quits without asking, the tunnel left as it is once a
    // change of its record under way has finished.
    void endSession();
    void aboutClicked();
    void toggleClicked();
    void refreshStatusMenu();

    bool launchedAtLogin() const { return m_launchedAtLogin; }
    VektamorStore* store() const { return m_store.get(); }
    TunnelsManager* tunnelsManager() const { return m_tunnelsManager.get(); }
    TunnelsTracker* tunnelsTracker() const { return m_tunnelsTracker.get(); }
    StatusItemController* statusItemController() const { return m_statusItemController.get(); }
    MainWindow* mainWindow() const;
    QMenu* statusMenu() const { return m_statusMenu.get(); }
    QAction* statusLineItem() const { return m_statusLineItem; }
    QAction* toggleItem() const { return m_toggleItem; }
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

private:
    void buildStatusMenu();
    bool trayAvailable() const;
    bool windowHasSheet() const;
    int runAlert(ShellAlert alert, bool onWindow);
    void terminate(int code);
    void exitNow(int code);
    void fail(const QString& title, const QString& message);
    void bringWindowForward();

    ShellServices m_services;
    bool m_launchedAtLogin = false;
    bool m_terminating = false;
    int m_alertsOnWindow = 0;
    std::unique_ptr<VektamorSystemExtension> m_systemExtension;
    std::unique_ptr<class ShellStoreAlerts> m_storeAlerts;
    std::unique_ptr<TunnelsManager> m_tunnelsManager;
    std::unique_ptr<VektamorStore> m_store;
    std::shared_ptr<TunnelsTracker> m_tunnelsTracker;
    std::unique_ptr<QMenu> m_statusMenu;
    QAction* m_statusLineItem = nullptr;
    QAction* m_toggleItem = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::shared_ptr<StatusItemController> m_statusItemController;
    QPointer<MainWindow> m_window;
};
