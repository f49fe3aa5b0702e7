#include "ui/shell/AppDelegate.h"

#include "ui/common/PlainLabel.h"

#include "app/StorePorts.h"
#include "app/TaskHandle.h"
#include "app/VektamorStoreTypes.h"
#include "app/VektamorSystemExtension.h"
#include "config/Log.h"
#include "config/Translate.h"
#include "panel/VektamorAPI.h"
#include "platform/LoginHelperStamp.h"
#include "platform/Notifier.h"
#include "platform/Strings.h"
#include "platform/UserDefaults.h"
#include "platform/core/AppGroup.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsTracker.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/StartupMarks.h"
#include "ui/shell/StatusIcons.h"
#include "ui/shell/StatusItemController.h"
#include "ui/shell/VektamorRootView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#ifndef VK_APP_BUILD
#define VK_APP_BUILD ""
#endif

namespace {

// How long a quit waits for a change of the tunnel's record to finish.
constexpr int kQuitWaitForRecord = 5000;

} // namespace

// The store's alerts (the extension's failure) go through the application's presenter.
class ShellStoreAlerts final : public StoreAlertPresenter {
public:
    explicit ShellStoreAlerts(std::function<void(const QString&, const QString&)> show)
        : m_show(std::move(show)) {}
    void showAlert(const QString& title, const QString& message) override { m_show(title, message); }

private:
    std::function<void(const QString&, const QString&)> m_show;
};

namespace {

QString localized(const char* key) {
    return platform::localizedString(QLatin1String(key));
}

} // namespace

AppDelegate::AppDelegate(ShellServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    m_storeAlerts = std::make_unique<ShellStoreAlerts>([this](const QString& title, const QString& message) {
        runAlert({title, message}, m_window && m_window->isVisible());
    });
}

AppDelegate::~AppDelegate() {
    // The root view reads the store: the window goes first.
    delete m_window.data();
    if (m_services.notifier)
        m_services.notifier->setFallback({});
}

MainWindow* AppDelegate::mainWindow() const {
    return m_window.data();
}

void AppDelegate::launch(bool launchedAtLoginArgument) {
    startupmarks::mark("launch");
    const std::optional<std::filesystem::path> group = platform::appGroupFolder();
    std::optional<std::string> logPath;
    if (group)
        logPath = (*group / "tunnel-log.bin").string();
    Logger::setUpGlobal("APP", logPath);

    // A build whose panel addresses or pins are unusable could never sign in: say so and stop.
    if (const std::optional<QString> error = VektamorAPI::configurationError()) {
        logEvent(LogLevel::error, QStringLiteral("Panel configuration: ") + *error);
        fail(translate(QStringLiteral("Vektamor cannot start")), *error);
        return;
    }

    if (m_services.store.loginItem) {
        StoreLoginItem::Failure failure;
        const bool wanted =
            platform::UserDefaults::standard().boolReading(QLatin1String(storekeys::openAtLogin));
        if (!m_services.store.loginItem->setEnabled(wanted, failure))
            logEvent(LogLevel::error, QStringLiteral("Login item: ") + failure.description);
    }

    // The autostart entry plays the login helper: it leaves the stamp, then the launch reads it as
    // an ordinary open would.
    if (group) {
        if (launchedAtLoginArgument &&
            !platform::writeLoginHelperStamp(*group, platform::rawUptimeNanoseconds()))
            logEvent(LogLevel::error, QStringLiteral("Cannot write the login stamp"));
        m_launchedAtLogin = platform::consumeLoginHelperStamp(*group, platform::rawUptimeNanoseconds());
    }

    if (m_services.extension) {
        m_systemExtension =
            std::make_unique<VektamorSystemExtension>(*m_services.extension, m_storeAlerts.get());
        m_systemExtension->activate();
    }

    QPointer<AppDelegate> self(this);
    const bool atLogin = m_launchedAtLogin;
    auto loaded = [self, atLogin](TunnelsManager::CreateResult result) {
        if (self)
            self->tunnelsManagerReady(std::move(result), atLogin);
    };
    if (m_services.vpn)
        TunnelsManager::create(*m_services.vpn, std::move(loaded));
    else
        TunnelsManager::create(std::move(loaded));
}

void AppDelegate::tunnelsManagerReady(TunnelsManager::CreateResult result, bool launchedAtLogin) {
    startupmarks::mark("tunnels");
    if (const auto* error = std::get_if<TunnelsManagerError>(&result)) {
        // Without tunnels there is no tray item and no window: the process would be left with no
        // way to reach or quit it.
        const AlertText text = error->alertText();
        logEvent(LogLevel::error, QStringLiteral("Loading the tunnels failed: ") + text.title);
        fail(text.title, text.message);
        return;
    }
    m_tunnelsManager = std::move(std::get<std::unique_ptr<TunnelsManager>>(result));

    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setObjectName(QStringLiteral("StatusItem"));
    m_statusItemController = std::make_shared<StatusItemController>(m_tray.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    showMainWindow();
            });
    // The item shows as soon as it exists; its menu, and the store the menu reads, come next in
    // this same turn of the event loop, before anything can click it.
    m_tray->show();
    startupmarks::mark("tray");
    buildStatusMenu();
    m_tray->setContextMenu(m_statusMenu.get());
    if (m_services.notifier) {
        QPointer<QSystemTrayIcon> tray(m_tray.get());
        m_services.notifier->setFallback([tray](const platform::UserNotification& notification) {
            if (tray && tray->isVisible())
                tray->showMessage(notification.title, notification.body);
        });
    }

    m_tunnelsTracker = TunnelsTracker::create(m_tunnelsManager.get());
    m_tunnelsTracker->setStatusItemController(m_statusItemController);
    m_tunnelsTracker->setModalAlertPresenter([this](const AlertText& text) {
        runAlert({text.title, text.message}, m_window && m_window->isVisible());
    });
    m_store->attach(m_tunnelsManager.get());

    // Started at login the window stays closed, unless there is no tray to reach the process by.
    if (!launchedAtLogin || !trayAvailable())
        showMainWindow();
}

void AppDelegate::buildStatusMenu() {
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->setObjectName(QStringLiteral("StatusMenu"));
    m_statusLineItem = m_statusMenu->addAction(QString());
    m_statusLineItem->setObjectName(QStringLiteral("StatusLine"));
    m_statusLineItem->setEnabled(false);
    m_toggleItem = m_statusMenu->addAction(QString());
    m_toggleItem->setObjectName(QStringLiteral("Toggle"));
    connect(m_toggleItem, &QAction::triggered, this, &AppDelegate::toggleClicked);
    m_statusMenu->addSeparator();
    QAction* open = m_statusMenu->addAction(translate(QStringLiteral("Open Vektamor")));
    open->setObjectName(QStringLiteral("Open"));
    connect(open, &QAction::triggered, this, &AppDelegate::showMainWindow);
    QAction* about = m_statusMenu->addAction(translate(QStringLiteral("About Vektamor")));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &AppDelegate::aboutClicked);
    QAction* quit = m_statusMenu->addAction(translate(QStringLiteral("Quit Vektamor")));
    quit->setObjectName(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &AppDelegate::quit);

    m_store = std::make_unique<VektamorStore>(m_services.store);
    // The store merges its changes into one changed() per event-loop turn.
    connect(m_store.get(), &VektamorStore::changed, this, &AppDelegate::refreshStatusMenu);
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, &AppDelegate::refreshStatusMenu);
    if (startupmarks::enabled()) {
        // Each time the account arrives from the panel, for a benchmark that waits for the
        // signed-in state.
        connect(m_store.get(), &VektamorStore::lastSyncAtChanged, this, [] { startupmarks::mark("synced"); });
    }
    refreshStatusMenu();
}

void AppDelegate::refreshStatusMenu() {
    if (!m_store || !m_statusMenu)
        return;
    const SessionSnapshot session = sessionSnapshot(*m_store);
    ConnectionSnapshot connection = connectionSnapshot(*m_store);
    const StatusMenuModel model = statusMenuModel(session, connection);
    // The server's name comes from the panel: a "&" in it must not mark a shortcut.
    m_statusLineItem->setText(escapedMnemonicText(model.statusLine));
    m_toggleItem->setText(model.toggleTitle);
    m_toggleItem->setEnabled(model.toggleEnabled);
    if (m_tray) {
        // Tray tooltips may be drawn as rich text, so they carry only our own words.
        connection.currentNode.reset();
        m_tray->setToolTip(QStringLiteral("Vektamor · ") + statusMenuModel(session, connection).statusLine);
    }
}

void AppDelegate::toggleClicked() {
    if (m_store)
        m_store->requestToggleConnection();
}

void AppDelegate::showMainWindow() {
    if (!m_tunnelsManager || !m_store)
        return;
    if (!m_window) {
        m_window = new MainWindow([this] { return windowShouldClose(); });
        // The program sets the application's icon, which every window shows; painted once.
        if (QApplication::windowIcon().isNull())
            m_window->setWindowIcon(statusIcon(StatusIconKind::full));
        m_window->setCentralWidget(m_services.rootView ? m_services.rootView(*m_store)
                                                       : new VektamorRootView(*m_store));
        m_window->setMenuBar(
            new MainMenu({[this] { aboutClicked(); }, [this] { confirmAndQuit(); }}, m_window));
    }
    bringWindowForward();
}

void AppDelegate::bringWindowForward() {
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool AppDelegate::trayAvailable() const {
    return m_services.trayAvailable ? m_services.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool AppDelegate::windowHasSheet() const {
    if (!m_window || !m_window->isVisible())
        return false;
    if (m_alertsOnWindow > 0)
        return true;
    // The screens' sheets and alerts are window-modal dialogs inside the window.
    const QList<QDialog*> dialogs = m_window->findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) {
        return dialog->isVisible() && dialog->windowModality() != Qt::NonModal;
    });
}

int AppDelegate::runAlert(ShellAlert alert, bool onWindow) {
    if (!m_services.alerts)
        return -1;
    if (!onWindow || !m_window)
        return m_services.alerts->run(alert);
    alert.window = m_window;
    ++m_alertsOnWindow;
    const int reply = m_services.alerts->run(alert);
    --m_alertsOnWindow;
    return reply;
}

bool AppDelegate::windowShouldClose() {
    if (m_terminating)
        return true;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const bool active = m_store && m_store->status() == TunnelStatus::active;
    const CloseDecision decision =
        closeDecision(active, defaults.boolReading(QLatin1String(closeNoteShownKey)), trayAvailable());
    switch (decision) {
    case CloseDecision::close:
        return true;
    case CloseDecision::noteThenClose:
    case CloseDecision::noteThenQuit: {
        defaults.setValue(QLatin1String(closeNoteShownKey), true);
        const bool quitAfter = decision == CloseDecision::noteThenQuit;
        // Shown after the close event has been answered, on the window it is about.
        QTimer::singleShot(0, this, [this, quitAfter] {
            const QString message =
                quitAfter
                    ? translate(QStringLiteral("This desktop shows no tray icon, so closing the window quits "
                                               "Vektamor. The VPN keeps running; open Vektamor again to "
                                               "disconnect."))
                    : translate(QStringLiteral("The VPN keeps running after you close the window. To "
                                               "disconnect or open Vektamor again, use the Vektamor icon in "
                                               "the system tray."));
            runAlert({translate(QStringLiteral("Vektamor is still connected")), message}, true);
            if (quitAfter)
                terminate(0);
            else if (m_window)
                m_window->closeDirectly();
        });
        return false;
    }
    case CloseDecision::quit:
        QTimer::singleShot(0, this, &AppDelegate::quit);
        return false;
    }
    return true;
}

void AppDelegate::confirmAndQuit() {
    const std::optional<TrackedTunnel> tunnel =
        trackedTunnel(m_tunnelsTracker ? m_tunnelsTracker->currentTunnel() : nullptr);
    ShellAlert alert{
        localized("macConfirmAndQuitAlertMessage"),
        confirmAndQuitInfo(tunnel, trayAvailable()),
        {localized("macConfirmAndQuitAlertCloseWindow"), localized("macConfirmAndQuitAlertQuitApp")}};
    // With the window shown the question is its sheet; with it closed the question is asked on its
    // own, and closing the window is then already done.
    const bool onWindow = m_window && m_window->isVisible();
    if (onWindow)
        bringWindowForward();
    const int reply = runAlert(alert, onWindow);
    if (reply == 0) {
        // Without a tray a closed window would leave the process out of reach: closing quits, by
        // the status menu's rules.
        if (!trayAvailable())
            quit();
        else if (m_window)
            m_window->closeDirectly();
    } else if (reply == 1) {
        terminate(0);
    }
}

void AppDelegate::quit() {
    const std::optional<TrackedTunnel> tunnel =
        trackedTunnel(m_tunnelsTracker ? m_tunnelsTracker->currentTunnel() : nullptr);
    switch (quitDecision(windowHasSheet(), tunnel)) {
    case QuitDecision::bringWindowForward:
        bringWindowForward();
        return;
    case QuitDecision::warnThenTerminate: {
        const bool onWindow = m_window && m_window->isVisible();
        if (onWindow)
            bringWindowForward();
        runAlert({localized("macAppExitingWithActiveTunnelMessage"),
                  localized("macAppExitingWithActiveTunnelInfo")},
                 onWindow);
        terminate(0);
        return;
    }
    case QuitDecision::terminate:
        terminate(0);
        return;
    }
}

void AppDelegate::endSession() {
    terminate(0);
}

void AppDelegate::aboutClicked() {
    ShellAlert alert{translate(QStringLiteral("About Vektamor")),
                     aboutVersionLine(QCoreApplication::applicationVersion(), QStringLiteral(VK_APP_BUILD))};
    alert.about = true;
    runAlert(alert, m_window && m_window->isVisible());
}

void AppDelegate::fail(const QString& title, const QString& message) {
    runAlert({title, message}, false);
    terminate(1);
}

void AppDelegate::terminate(int code) {
    if (m_terminating)
        return;
    m_terminating = true;
    if (m_window)
        m_window->saveFrame();
    // A change of the tunnel's record under way is finished first (the write, and the restart that
    // gives the running tunnel its new kill switch), for a few seconds at most.
    if (m_store && m_store->recordChangeUnderWay()) {
        auto* wait = new QTimer(this);
        wait->setInterval(50);
        const QDeadlineTimer deadline(kQuitWaitForRecord);
        connect(wait, &QTimer::timeout, this, [this, wait, deadline, code] {
            if (m_store && m_store->recordChangeUnderWay() && !deadline.hasExpired())
                return;
            wait->stop();
            wait->deleteLater();
            exitNow(code);
        });
        wait->start();
        return;
    }
    exitNow(code);
}

void AppDelegate::exitNow(int code) {
    if (m_services.exit)
        m_services.exit(code);
    else
        QCoreApplication::exit(code);
}
