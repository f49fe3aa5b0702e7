// The real application as a user meets it: its AppDelegate with the services the program itself
// runs on (the panel client, the Linux probes, the VPN layer, the login item, the desktop
// notifier), against the real panel stub and the stand-in tunnel extension processes, in scratch
// folders on a private session bus with its own keyring. The user types and clicks through the
// widgets; nothing is scripted. Each story runs in a session of its own, started by its outer test.
#include "app/PanelClient.h"
#include "app/PlatformStorePorts.h"
#include "app/RouteBandit.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"
#include "common/EventLoopWait.h"
#include "common/PanelStubRunner.h"
#include "common/PrivateSession.h"
#include "config/Translate.h"
#include "panel/VektamorPinning.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/LinuxSystemExtension.h"
#include "platform/ProbesIcmp.h"
#include "platform/ProbesLinux.h"
#include "platform/UserDefaults.h"
#include "platform/XdgLoginItem.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "platform/vpn/VpnPreferencesStore.h"
#include "tunnel/BundleIdentifier.h"
#include "tunnel/HttpsFront.h"
#include "tunnel/TunnelContainer.h"
#include "ui/home/VektamorConnectRing.h"
#include "ui/home/cards/SessionMonitorCard.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShellViewModels.h"
#include "ui/shell/StatusIcons.h"
#include "ui/shell/StatusItemController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr auto sessionMarker = "VEKTAMOR_PROGRAM_TEST_SESSION";
constexpr auto demoUser = "demo";
constexpr auto demoPassword = "vektamor-demo-2026";

bool insideSession() {
    return qEnvironmentVariableIsSet(sessionMarker);
}

// The waits' limits are failsafes far above what the waits take, so that a busy machine still
// passes: a sanitizer build among other builds runs many times slower than alone. A screen that
// follows the store needs a few turns of the event loop; a step that waits for the other processes
// (the panel stub, the extension, the keyring, a process's exit) or for the disk gets longer.
constexpr int screenLimitMs = 30000;
constexpr int stepLimitMs = 60000;

// Runs the event loop until `done`, waking at least every 50 ms to look; false after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    return testsupport::pollUntil(done, timeoutMs);
}

// Runs `filter` of this program again in a private session: dbus-run-session with an unlocked
// keyring of its own, HOME and the XDG folders inside `home`. Skips when the tools are missing.
void runInPrivateSession(const QString& filter) {
    const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbusRunSession.isEmpty() || keyringDaemon.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/install-deps.sh)";
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vkprogram-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment inside = privatesession::scratchUserEnvironment(home.path());
    // Nor the machine's shared data folders.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("data-dirs")));
    inside.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath("data-dirs"));
    inside.insert(QStringLiteral("TMPDIR"), home.filePath("run"));
    inside.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    inside.insert(QString::fromLatin1(sessionMarker), home.path());
    QByteArray password(16, '\0');
    for (char& c : password)
        c = static_cast<char>('a' + QRandomGenerator::system()->bounded(26));
    inside.insert(QStringLiteral("VEKTAMOR_TEST_KEYRING_PASSWORD"), QString::fromLatin1(password));

    QProcess child;
    child.setProcessEnvironment(inside);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(dbusRunSession,
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("printf '%s' \"$VEKTAMOR_TEST_KEYRING_PASSWORD\" | \"$0\" --unlock "
                                "--components=secrets >/dev/null 2>&1 || exit 77; "
                                "unset VEKTAMOR_TEST_KEYRING_PASSWORD; exec \"$@\""),
                 keyringDaemon, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(20000));
    // A failsafe only: the longest story takes about a minute.
    if (!child.waitForFinished(540000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the story did not finish:\n" << child.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start a keyring in a private session";
    std::printf("%s", output.toUtf8().constData());
    if (output.contains(QStringLiteral("[  SKIPPED ]")) && !output.contains(QStringLiteral("[  FAILED  ]")))
        GTEST_SKIP() << "skipped inside the private session (see its output above)";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Alerts are the one thing a test cannot click through: each is kept, answered with its first
// button, and the story says which it expected.
class KeptAlerts final : public AlertPresenter {
public:
    int run(const ShellAlert& alert) override {
        shown.append(alert.title + QStringLiteral(": ") + alert.message);
        return 0;
    }
    QStringList shown;
};

// The desktop notifier, counted on its way.
class CountedNotifier final : public StoreNotifier {
public:
    explicit CountedNotifier(StoreNotifier& real) : m_real(real) {}
    void requestAuthorization() override { m_real.requestAuthorization(); }
    void notify(const QString& identifier, const QString& title, const QString& body) override {
        identifiers.append(identifier);
        m_real.notify(identifier, title, body);
    }
    QStringList identifiers;

private:
    StoreNotifier& m_real;
};

// Processes whose command line names `folder`: the extensions and the stub of this story.
QList<qint64> processesNaming(const QString& folder) {
    QList<qint64> found;
    const QByteArray needle = QFile::encodeName(folder);
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(needle))
            found.append(pid);
    }
    return found;
}

// Files under `folder` whose bytes hold any of `secrets`.
QStringList filesHolding(const QString& folder, const QList<QByteArray>& secrets) {
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& secret : secrets) {
            if (!secret.isEmpty() && bytes.contains(secret))
                holding.append(file.fileName());
        }
    }
    return holding;
}

bool icmpAllowed() {
    const platform::BurstResult burst = platform::icmp::echoBurst("127.0.0.1", 1, 1.0);
    return !burst.blocked;
}

// One run of the application, as main() composes it.
class ProgramStory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideSession())
            GTEST_SKIP() << "runs inside the private session its outer test starts";
        m_scratch = qEnvironmentVariable(sessionMarker);
        QCoreApplication::setApplicationName(QStringLiteral("vektamor"));
        QCoreApplication::setOrganizationName(QString());
        QApplication::setQuitOnLastWindowClosed(false);

        // As the run script starts the application: the extension beside it is the stand-in.
        qputenv("VEKTAMOR_TUNNEL_EXTENSION", VK_TUNNEL_STANDIN_PATH);
        m_services = std::make_unique<Services>();
        Services& s = *m_services;
        const std::optional<QString> failure = s.stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        qputenv("VEKTAMOR_PANEL_STUB_DIR", QFile::encodeName(s.stub.stateFolder()));
        qputenv("VEKTAMOR_PANEL_STUB_URL",
                QStringLiteral("https://localhost:%1").arg(s.stub.port()).toUtf8());
        ASSERT_TRUE(VektamorPinning::isStubBuild()) << "configure with -DVK_PANEL_STUB=ON";
        // As main() does in builds for the stub.
        s.probes.setExtraTrustAnchors(VektamorPinning::stubTrustAnchors());
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }

    // The delegate as main() makes it, over what a new process of the program makes: a VPN layer
    // and a panel client of its own.
    void startProgram() {
        Services& s = *m_services;
        s.vpn = std::make_unique<platform::vpn::LinuxVpnBackend>();
        s.panel = std::make_unique<ApiPanelClient>();
        ShellServices services;
        services.store.panel = s.panel.get();
        services.store.probes = &s.probes;
        services.store.loginItem = &s.loginPort;
        services.store.notifier = &s.countedNotifier;
        services.vpn = s.vpn.get();
        services.extension = &s.extensionPort;
        services.alerts = &s.alerts;
        services.notifier = &s.notifier;
        services.exit = [this](int code) { m_exits.append(code); };
        m_delegate = std::make_unique<AppDelegate>(services);
        QTimer::singleShot(0, m_delegate.get(), [this] { m_delegate->launch(false); });
        ASSERT_TRUE(waitUntil(
            [&] { return m_delegate->mainWindow() && m_delegate->mainWindow()->isVisible(); }, stepLimitMs))
            << "the window did not open; alerts: " << s.alerts.shown.join(" | ").toStdString();
    }

    // Quits from the status menu, the tunnel left running as it is, and starts the program again.
    void restartProgram() {
        QAction* quit = m_delegate->statusMenu()->findChild<QAction*>(QStringLiteral("Quit"));
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        // A change of the record under way is finished first.
        ASSERT_TRUE(waitUntil([&] { return m_exits == QList<int>{0}; }, stepLimitMs));
        m_exits.clear();
        m_delegate.reset();
        waitUntil([] { return false; }, 0);
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }

    void TearDown() override {
        if (!insideSession())
            return;
        m_delegate.reset();
        waitUntil([] { return false; }, 0);
        // Whatever a failed story left running is ended by its process id.
        for (qint64 pid : processesNaming(m_scratch))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_services.reset();
    }

    VektamorStore& store() const { return *m_delegate->store(); }
    template <typename T> T* find(const char* name) const {
        return m_delegate->mainWindow()->findChild<T*>(QLatin1String(name));
    }
    TunnelContainer* tunnel() const {
        return store().tunnelsManager() ? store().tunnelsManager()->tunnelNamed(QStringLiteral("Vektamor"))
                                        : nullptr;
    }
    std::optional<qint64> extensionPid() const {
        TunnelContainer* container = tunnel();
        return container ? m_services->vpn->launchedProcessId(container->tunnelProvider()->identifier())
                         : std::nullopt;
    }
    QString statusLine() const { return m_delegate->statusLineItem()->text(); }
    // The statuses the tunnel goes through from now on: a restart shows as restarting.
    std::shared_ptr<QList<TunnelStatus>> watchStatuses() const {
        auto seen = std::make_shared<QList<TunnelStatus>>();
        TunnelContainer* container = tunnel();
        EXPECT_NE(container, nullptr);
        if (container)
            QObject::connect(container, &TunnelContainer::statusChanged, container,
                             [seen, container] { seen->append(container->status()); });
        return seen;
    }
    static bool restartedAndUp(const QList<TunnelStatus>& seen) {
        return seen.contains(TunnelStatus::restarting) && seen.last() == TunnelStatus::active;
    }
    // What a wait for a restart saw, for its failure message.
    std::string restartSeen(const QList<TunnelStatus>& seen) const {
        QStringList names;
        for (TunnelStatus status : seen)
            names.append(debugDescription(status));
        return QStringLiteral("kill switch %1, statuses [%2], store %3, walking %4, error '%5'")
            .arg(store().killSwitch())
            .arg(names.join(u' '), debugDescription(store().status()))
            .arg(store().walking())
            .arg(store().errorMessage().value_or(QString()))
            .toStdString();
    }

    // The tunnel's protocol as the VPN layer's files hold it (not the manager object in memory).
    static platform::vpn::TunnelProviderProtocol storedProtocol() {
        const auto loaded = platform::vpn::VpnPreferencesStore().loadAll();
        const auto* records = std::get_if<platform::vpn::VpnPreferencesStore::Loaded>(&loaded);
        EXPECT_TRUE(records) << "the VPN layer's records could not be read";
        std::optional<platform::vpn::TunnelProviderProtocol> found;
        for (const auto& record : records ? records->records : QList<platform::vpn::VpnManagerRecord>()) {
            if (record.localizedDescription == QStringLiteral("Vektamor"))
                found = record.protocolConfiguration;
        }
        EXPECT_TRUE(found) << "no record of the tunnel";
        return found.value_or(platform::vpn::TunnelProviderProtocol{});
    }
    static std::optional<VektamorWssFront> frontOf(const platform::vpn::TunnelProviderProtocol& protocol) {
        return VektamorWssFront::fromProviderConfiguration(protocol.providerConfiguration);
    }

    // Types into the sign-in form and clicks Sign in; then the routes are measured.
    void signIn() {
        QLineEdit* user = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (user = find<QLineEdit>("usernameField")) != nullptr; }, screenLimitMs));
        QLineEdit* password = find<QLineEdit>("passwordField");
        ASSERT_NE(password, nullptr);
        user->clear();
        user->setFocus();
        QTest::keyClicks(user, QLatin1String(demoUser));
        password->setFocus();
        QTest::keyClicks(password, QLatin1String(demoPassword));
        auto* button = find<QAbstractButton>("signInButton");
        ASSERT_NE(button, nullptr);
        // The form follows the typing on the next turn of the event loop.
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, screenLimitMs));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return store().isSignedIn(); }, stepLimitMs))
            << store().errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return store().routeReady() && !store().routeProbing(); }, stepLimitMs));
        m_token = store().sessionToken().value_or(QString()).toUtf8();
        EXPECT_FALSE(m_token.isEmpty());
    }

    void clickRing() {
        RingCanvas* ring = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                ring = find<RingCanvas>("connectRing");
                return ring && ring->isVisible() && ring->isEnabled();
            },
            screenLimitMs));
        QTest::mouseClick(ring, Qt::LeftButton, {}, ring->rect().center());
    }

    bool connected() const { return store().isConnected() && !store().walking(); }

    // Clicks the ring once it shows the connection, and waits for the tunnel to stop.
    void disconnectByRing() {
        ASSERT_TRUE(waitUntil(
            [&] {
                auto* ring = find<RingCanvas>("connectRing");
                return ring && ring->model().face == RingFace::connected;
            },
            screenLimitMs));
        ASSERT_NO_FATAL_FAILURE(clickRing());
        ASSERT_TRUE(waitUntil(
            [&] { return store().status() == TunnelStatus::inactive && !store().walking(); }, stepLimitMs))
            << "store " << debugDescription(store().status()).toStdString() << ", walking "
            << store().walking() << ", listed tunnel "
            << (tunnel() ? debugDescription(tunnel()->status()).toStdString() : std::string("none"));
    }

    // The tray item holds `kind`'s picture, still (not an animation frame).
    bool trayShows(StatusIconKind kind) const {
        const StatusItemController* item = m_delegate->statusItemController();
        const QSystemTrayIcon* tray = m_delegate->trayIcon();
        const QSize size(32, 32);
        return item && tray && item->image() == kind && !item->isAnimating() &&
               tray->icon().pixmap(size).toImage() == statusIcon(kind).pixmap(size).toImage();
    }

    // The first shown widget named `name` in the main window.
    template <typename T> T* findShown(const char* name) const {
        for (T* widget : m_delegate->mainWindow()->findChildren<T*>(QLatin1String(name))) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // Waits for the shown widget `name` to take clicks (a screen follows the store a turn later,
    // and a page just switched to is laid out a turn later: until then another widget may cover the
    // point) and clicks it.
    void clickShown(const char* name) {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                button = findShown<QAbstractButton>(name);
                if (!button || !button->isEnabled())
                    return false;
                QWidget* window = button->window();
                QWidget* hit = window->childAt(button->mapTo(window, button->rect().center()));
                return hit == button || button->isAncestorOf(hit);
            },
            screenLimitMs))
            << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Quits from the status menu and waits for every process of this run to end.
    void quitAndLeaveNothing() {
        QAction* quit = m_delegate->statusMenu()->findChild<QAction*>(QStringLiteral("Quit"));
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        EXPECT_EQ(m_exits, QList<int>{0});
        m_delegate.reset();
        m_stub().stop();
        EXPECT_TRUE(waitUntil([&] { return processesNaming(m_scratch).isEmpty(); }, stepLimitMs))
            << "still running: " << processesNaming(m_scratch).size();
        EXPECT_TRUE(processesNaming(m_stub().stateFolder()).isEmpty());
        const QList<QByteArray> secrets{QByteArray(demoPassword), m_token};
        EXPECT_EQ(filesHolding(m_scratch, secrets), QStringList());
        EXPECT_EQ(filesHolding(m_stub().stateFolder(), secrets), QStringList());
    }

    // What main() makes before the delegate, made only inside the session.
    struct Services {
        PanelStubRunner stub{QStringLiteral(VK_PANEL_STUB_PATH)};
        std::unique_ptr<ApiPanelClient> panel;
        platform::LinuxProbes probes;
        platform::XdgLoginItem loginItem;
        PlatformLoginItemPort loginPort{loginItem};
        platform::FreedesktopNotifier notifier;
        PlatformNotifierPort notifierPort{notifier};
        CountedNotifier countedNotifier{notifierPort};
        platform::LinuxSystemExtension extension;
        PlatformExtensionPort extensionPort{extension, mainBundleIdentifier().value_or(QString()) +
                                                           QStringLiteral(".tunnel")};
        std::unique_ptr<platform::vpn::LinuxVpnBackend> vpn;
        KeptAlerts alerts;
    };

    QString m_scratch;
    std::unique_ptr<Services> m_services;
    PanelStubRunner& m_stub() const { return m_services->stub; }
    QList<int> m_exits;
    QByteArray m_token;
    std::unique_ptr<AppDelegate> m_delegate;
};

// Sign in, Connect, watch three monitor cycles, lose the extension and connect again, Disconnect,
// Quit: the run command's whole path on one machine.
TEST_F(ProgramStory, UserStory) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Every server on the route card is measured.
    const int servers = static_cast<int>(store().nodes().size());
    ASSERT_EQ(servers, 3);
    EXPECT_EQ(static_cast<int>(store().routeLatencies().size()), servers);
    auto* routeStatus = find<QLabel>("routeStatus");
    ASSERT_NE(routeStatus, nullptr);
    // The card follows the store on the next turn of the event loop.
    EXPECT_TRUE(
        waitUntil([&] { return routeStatus->text() == QStringLiteral("3 of 3 measured"); }, screenLimitMs))
        << routeStatus->text().toStdString();

    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil([&] { return connected(); }, stepLimitMs))
        << store().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(store().failedServers(), 0);
    EXPECT_FALSE(store().errorMessage());
    EXPECT_EQ(statusLine().contains(QStringLiteral("Connected")), true) << statusLine().toStdString();
    const std::optional<VektamorConnectedRoute> route = store().connectedRoute();
    ASSERT_TRUE(route);
    EXPECT_TRUE(store().tunnelGateway() && store().tunnelGateway()->startsWith(QLatin1String("127.")));

    // Three monitor cycles: every check answered, no switch.
    ASSERT_TRUE(waitUntil([&] { return store().checksTotal() >= 3; }, 120000));
    EXPECT_EQ(store().checksAnswered(), store().checksTotal());
    EXPECT_GE(store().samples().size(), 3u);
    EXPECT_EQ(store().recentLossPercent(), 0);
    EXPECT_TRUE(store().lastLatencyMs());
    EXPECT_EQ(store().reconnects(), 0);
    EXPECT_EQ(store().connectedRoute()->key, route->key);
    EXPECT_GT(store().rxBytes(), 0u);
    auto* lossTile = find<MonitorTileView>("monitorTile1");
    ASSERT_NE(lossTile, nullptr);
    EXPECT_EQ(lossTile->tile().label, QStringLiteral("Loss"));
    EXPECT_EQ(lossTile->tile().value, QStringLiteral("0%"));
    if (icmpAllowed()) {
        // The bursts to the tunnel's gateway, three echoes a cycle: none lost.
        int sent = 0;
        int lost = 0;
        for (const auto& tally : store().lossWatch().snapshot()) {
            sent += tally.sent;
            lost += tally.lost;
        }
        // The watch keeps the bursts since the connected route was recorded (the first cycle may
        // come before it is).
        EXPECT_GE(sent, 3);
        EXPECT_EQ(lost, 0);
    } else {
        std::printf("[  NOTE    ] neither ping sockets nor raw sockets are allowed here: "
                    "the gateway's ICMP loss is not checked\n");
    }

    // The extension dies: one notice, the ring and the status menu follow, Connect works again.
    const std::optional<qint64> extension = extensionPid();
    ASSERT_TRUE(extension);
    EXPECT_TRUE(m_services->countedNotifier.identifiers.isEmpty());
    ::kill(static_cast<pid_t>(*extension), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return store().status() == TunnelStatus::inactive; }, stepLimitMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* ring = find<RingCanvas>("connectRing");
            return ring && ring->model().face == RingFace::idle &&
                   m_delegate->toggleItem()->text() ==
                       statusMenuModel(sessionSnapshot(store()), connectionSnapshot(store())).toggleTitle &&
                   !m_delegate->toggleItem()->text().isEmpty() &&
                   !statusLine().contains(QStringLiteral("Connected"));
        },
        screenLimitMs))
        << statusLine().toStdString();
    EXPECT_EQ(m_services->countedNotifier.identifiers, QStringList{QStringLiteral("vektamor.disconnected")});

    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil([&] { return connected(); }, stepLimitMs))
        << store().errorMessage().value_or(QString()).toStdString();
    // The launch's process id reaches the VPN layer on a queued call from the thread that started
    // the extension, which a busy machine may run after the new extension has already answered.
    EXPECT_TRUE(waitUntil([&] { return extensionPid() && extensionPid() != extension; }, screenLimitMs))
        << "a new extension runs the tunnel";
    EXPECT_EQ(m_services->countedNotifier.identifiers.size(), 1) << "one notice for one drop";

    // The kill switch on the dashboard: the record takes it and the tunnel starts again with it
    // (through a restart).
    const QString server = storedProtocol().serverAddress;
    ASSERT_FALSE(storedProtocol().includeAllNetworks);
    std::shared_ptr<QList<TunnelStatus>> seen = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(
        waitUntil([&] { return store().killSwitch() && restartedAndUp(*seen) && connected(); }, stepLimitMs))
        << restartSeen(*seen);
    EXPECT_TRUE(storedProtocol().includeAllNetworks);
    EXPECT_TRUE(storedProtocol().excludeLocalNetworks);
    EXPECT_EQ(storedProtocol().serverAddress, server) << "the same server";
    seen = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(
        waitUntil([&] { return !store().killSwitch() && restartedAndUp(*seen) && connected(); }, stepLimitMs))
        << restartSeen(*seen);
    EXPECT_FALSE(storedProtocol().includeAllNetworks);

    // Disconnect from the tray while the kill switch's restart is under way: the tunnel goes down
    // and stays down, and no drop is told. Then it is connected again, the switch turned back off.
    {
        TunnelContainer* container = tunnel();
        ASSERT_NE(container, nullptr);
        bool toggledWhileRestarting = false;
        seen = watchStatuses();
        const QMetaObject::Connection atRestart =
            QObject::connect(container, &TunnelContainer::statusChanged, container, [&, container] {
                if (!toggledWhileRestarting && container->status() == TunnelStatus::restarting) {
                    toggledWhileRestarting = true;
                    m_delegate->toggleItem()->trigger();
                }
            });
        ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
        const bool down = waitUntil(
            [&] {
                return toggledWhileRestarting && store().status() == TunnelStatus::inactive &&
                       !store().walking();
            },
            stepLimitMs);
        QObject::disconnect(atRestart);
        ASSERT_TRUE(down) << restartSeen(*seen);
        EXPECT_TRUE(storedProtocol().includeAllNetworks) << "the switch is written all the same";
        EXPECT_TRUE(waitUntil(
            [&] {
                auto* ring = find<RingCanvas>("connectRing");
                return ring && ring->model().face == RingFace::idle;
            },
            screenLimitMs));
        EXPECT_EQ(m_services->countedNotifier.identifiers.size(), 1)
            << "the user's own disconnect is no drop";
    }
    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil([&] { return connected(); }, stepLimitMs))
        << store().errorMessage().value_or(QString()).toStdString();
    seen = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(
        waitUntil([&] { return !store().killSwitch() && restartedAndUp(*seen) && connected(); }, stepLimitMs))
        << restartSeen(*seen);

    // HTTPS transport in the advanced settings: the record holds the server's front, and the
    // running tunnel is left alone (it applies from the next connect).
    ASSERT_TRUE(store().currentNode() && store().currentNode()->wss);
    seen = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("settingsButton"));
    ASSERT_NO_FATAL_FAILURE(clickShown("tabAdvanced"));
    ASSERT_NO_FATAL_FAILURE(clickShown("httpsTransport"));
    ASSERT_TRUE(waitUntil([&] { return store().httpsTransport() && frontOf(storedProtocol()).has_value(); },
                          stepLimitMs))
        << "transport " << store().httpsTransport() << ", syncing " << store().accountSyncing()
        << ", switches "
        << m_delegate->mainWindow()->findChildren<QAbstractButton*>(QStringLiteral("httpsTransport")).size()
        << ", shown one checked "
        << (findShown<QAbstractButton>("httpsTransport") &&
            findShown<QAbstractButton>("httpsTransport")->isChecked())
        << ", sheet " << store().sheet().has_value() << ", " << restartSeen(*seen);
    const std::optional<VektamorWssFront> front = frontOf(storedProtocol());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->host, *store().currentNode()->wss->host);
    EXPECT_FALSE(seen->contains(TunnelStatus::restarting)) << "not restarted";
    EXPECT_TRUE(connected());
    ASSERT_NO_FATAL_FAILURE(clickShown("httpsTransport"));
    ASSERT_TRUE(
        waitUntil([&] { return !store().httpsTransport() && !frontOf(storedProtocol()); }, stepLimitMs));
    EXPECT_FALSE(frontOf(storedProtocol()));
    ASSERT_NO_FATAL_FAILURE(clickShown("done"));
    ASSERT_TRUE(waitUntil([&] { return !store().sheet(); }, screenLimitMs));

    // Disconnect, then Quit.
    ASSERT_NO_FATAL_FAILURE(disconnectByRing());
    EXPECT_EQ(m_services->countedNotifier.identifiers.size(), 1)
        << "the user's own disconnect posts nothing; " << restartSeen(*seen);

    // The kill switch turned on while disconnected is in the record the next connect starts.
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(waitUntil([&] { return store().killSwitch() && !store().accountSyncing(); }, stepLimitMs));
    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil([&] { return connected(); }, stepLimitMs))
        << store().errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(storedProtocol().includeAllNetworks);
    ASSERT_NO_FATAL_FAILURE(disconnectByRing());
    quitAndLeaveNothing();
    EXPECT_EQ(m_services->alerts.shown, QStringList());
}

// The first server the walk tries stays silent: HTTPS is tried on it, then the next server
// connects within the walk's own limit. Later the panel stub stops: the recovery walk cannot get a
// profile, the tunnel stops and the error shows.
TEST_F(ProgramStory, SilentFirstServerThenPanelGone) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_EQ(store().nodes().size(), 3);

    QStringList phases;
    bool frontWhileTryingHttps = false;
    const auto watch = [&] {
        const QString phase = store().phaseText().value_or(QString());
        if (!phase.isEmpty() && (phases.isEmpty() || phases.last() != phase))
            phases.append(phase);
        if (phase == translate(QStringLiteral("Trying HTTPS…")) && frontOf(storedProtocol()))
            frontWhileTryingHttps = true;
    };
    // The stand-in extension keeps the first server it is started for silent.
    qputenv("VEKTAMOR_STANDIN_SCENARIO", "never-handshake peer=first");
    QElapsedTimer clicked;
    clicked.start();
    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil(
        [&] {
            watch();
            return connected();
        },
        120000))
        << store().errorMessage().value_or(QString()).toStdString();
    // The walk's deadlines are checked on the manual clock in the store's connect stories; on the
    // real clock the time only goes in the log, since a busy machine stretches everything around
    // the two 15 s handshake waits (normal, then HTTPS) on the silent server.
    std::printf("[  NOTE    ] click to connected past the silent server: %lld ms\n",
                static_cast<long long>(clicked.elapsed()));
    EXPECT_EQ(store().failedServers(), 1);
    // What the walk told route learning: one failed route (the silent server), and a reward for the
    // route it connected on, which is another server's.
    const std::optional<VektamorConnectedRoute> route = store().connectedRoute();
    ASSERT_TRUE(route);
    QStringList failed;
    const VektamorBanditArms arms =
        banditArms(platform::UserDefaults::standard(), route->network, route->mode,
                   static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    for (const auto& [key, arm] : arms) {
        if (arm.trials == 1 && arm.lastReward == 0)
            failed.append(key);
    }
    ASSERT_EQ(failed.size(), 1) << failed.join(", ").toStdString();
    EXPECT_NE(failed.front().section(u':', 0, 0), route->key.section(u':', 0, 0));
    ASSERT_TRUE(arms.count(route->key));
    EXPECT_GT(arms.at(route->key).lastReward, 0.0);
    EXPECT_TRUE(phases.contains(translate(QStringLiteral("Trying HTTPS…"))))
        << phases.join(", ").toStdString();
    EXPECT_TRUE(phases.contains(translate(QStringLiteral("Trying another server…"))));
    EXPECT_TRUE(frontWhileTryingHttps) << "the last resort runs over the server's HTTPS front";

    // The server shown is the one in use, through a sync (the dashboard's refresh) and a change of
    // setting, which keeps the tunnel on it.
    ASSERT_TRUE(store().currentNode());
    const QString inUse = store().currentNode()->name;
    const QString server = storedProtocol().serverAddress;
    EXPECT_FALSE(frontOf(storedProtocol())) << "the next server runs plainly";
    QAction* refresh = m_delegate->mainWindow()->findChild<QAction*>(QStringLiteral("refreshAccount"));
    ASSERT_NE(refresh, nullptr);
    const QDateTime synced = store().lastSyncAt().value_or(QDateTime());
    refresh->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return store().lastSyncAt() != synced && !store().accountSyncing(); }, stepLimitMs));
    ASSERT_TRUE(store().currentNode());
    EXPECT_EQ(store().currentNode()->name, inUse);
    EXPECT_TRUE(statusLine().contains(inUse)) << statusLine().toStdString();
    const std::shared_ptr<QList<TunnelStatus>> seen = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(
        waitUntil([&] { return store().killSwitch() && restartedAndUp(*seen) && connected(); }, stepLimitMs))
        << restartSeen(*seen);
    EXPECT_TRUE(storedProtocol().includeAllNetworks);
    EXPECT_EQ(storedProtocol().serverAddress, server) << "still the server the walk chose";
    ASSERT_TRUE(store().currentNode());
    EXPECT_EQ(store().currentNode()->name, inUse);
    EXPECT_EQ(store().connectedRoute()->key, route->key);

    // Quit while connected on the walk's second server and start again: the tunnel runs on, and the
    // server shown, in the status menu too, is the one its record names. A change of the kill switch
    // keeps the tunnel on it.
    ASSERT_NO_FATAL_FAILURE(restartProgram());
    ASSERT_TRUE(waitUntil(
        [&] {
            return connected() && store().currentNode() && store().currentNode()->name == inUse &&
                   statusLine().contains(inUse) && !store().accountSyncing();
        },
        stepLimitMs))
        << statusLine().toStdString() << ", shown "
        << (store().currentNode() ? store().currentNode()->name.toStdString() : std::string("none"));
    EXPECT_EQ(storedProtocol().serverAddress, server);
    EXPECT_TRUE(store().killSwitch());
    EXPECT_TRUE(storedProtocol().includeAllNetworks);
    std::shared_ptr<QList<TunnelStatus>> restarted = watchStatuses();
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(waitUntil([&] { return !store().killSwitch() && restartedAndUp(*restarted) && connected(); },
                          stepLimitMs))
        << restartSeen(*restarted);
    EXPECT_FALSE(storedProtocol().includeAllNetworks);
    EXPECT_EQ(storedProtocol().serverAddress, server) << "still the server the walk chose";
    // The status menu follows the store a turn later.
    EXPECT_TRUE(waitUntil([&] { return statusLine().contains(inUse); }, screenLimitMs))
        << statusLine().toStdString();

    // The panel goes away mid-session (and with it the connectivity check and the servers).
    ASSERT_TRUE(waitUntil([&] { return store().checksTotal() >= 1; }, stepLimitMs));
    if (!VektamorNetwork::shared().online())
        GTEST_SKIP() << "this machine has no usable network path: route recovery waits for one";
    const int beforeRecovery = store().reconnects();
    ASSERT_TRUE(m_stub().stop());
    // The kill switch turned on with the panel gone: its resync fails, and the record still takes
    // the flags, which need no new profile.
    ASSERT_NO_FATAL_FAILURE(clickShown("killSwitch"));
    ASSERT_TRUE(
        waitUntil([&] { return store().killSwitch() && storedProtocol().includeAllNetworks; }, stepLimitMs))
        << "kill switch " << store().killSwitch() << ", error "
        << store().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return store().reconnects() > beforeRecovery && !store().walking() &&
                   store().status() == TunnelStatus::inactive;
        },
        180000))
        << "misses " << store().monitorMisses() << ", reconnects " << store().reconnects();
    ASSERT_TRUE(store().errorMessage());
    EXPECT_FALSE(store().errorMessage()->isEmpty());
    QWidget* alert = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            alert = find<QWidget>("errorAlert");
            return alert && alert->isVisible();
        },
        screenLimitMs))
        << "the error shows";
    // The user reads it and clicks OK; then Quit.
    auto* ok = alert->findChild<QAbstractButton*>(QStringLiteral("errorOk"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !store().errorMessage(); }, screenLimitMs));
    quitAndLeaveNothing();
}

// Connect, then sign out from the settings sheet: the tunnel goes, and the tray item shows the
// dimmed picture with its toggle off. Signing in again while disconnected keeps it dimmed.
TEST_F(ProgramStory, SignOutWhileConnected) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(trayShows(StatusIconKind::dimmed));
    ASSERT_NO_FATAL_FAILURE(clickRing());
    ASSERT_TRUE(waitUntil([&] { return connected() && trayShows(StatusIconKind::full); }, stepLimitMs))
        << store().errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(m_delegate->toggleItem()->isEnabled());

    ASSERT_NO_FATAL_FAILURE(clickShown("settingsButton"));
    ASSERT_NO_FATAL_FAILURE(clickShown("tabAccount"));
    ASSERT_NO_FATAL_FAILURE(clickShown("signOutButton"));
    ASSERT_NO_FATAL_FAILURE(clickShown("confirmSignOut"));
    // Stop the tunnel, remove it and wait for the removal, forget the keychain items, reset.
    ASSERT_TRUE(waitUntil(
        [&] { return !store().isSignedIn() && !tunnel() && store().status() == TunnelStatus::inactive; },
        stepLimitMs))
        << "signed in " << store().isSignedIn() << ", tunnel "
        << (tunnel() ? debugDescription(tunnel()->status()).toStdString() : std::string("gone"))
        << ", status " << debugDescription(store().status()).toStdString() << ", walking "
        << store().walking() << ", error " << store().errorMessage().value_or(QString()).toStdString()
        << ", alerts " << m_services->alerts.shown.join(" | ").toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return trayShows(StatusIconKind::dimmed) && !m_delegate->toggleItem()->isEnabled(); },
                  screenLimitMs))
        << "image " << static_cast<int>(m_delegate->statusItemController()->image()) << ", toggle "
        << m_delegate->toggleItem()->isEnabled();
    EXPECT_EQ(statusLine(), translate(QStringLiteral("Disconnected")));

    // Signed in again, the tunnel is installed but down.
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NE(tunnel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return m_delegate->toggleItem()->isEnabled(); }, screenLimitMs));
    EXPECT_TRUE(trayShows(StatusIconKind::dimmed))
        << "image " << static_cast<int>(m_delegate->statusItemController()->image());
    quitAndLeaveNothing();
    EXPECT_EQ(m_services->alerts.shown, QStringList());
}

TEST(RealProgram, UserStory) {
    runInPrivateSession(QStringLiteral("ProgramStory.UserStory"));
}

TEST(RealProgram, SilentFirstServerThenPanelGone) {
    runInPrivateSession(QStringLiteral("ProgramStory.SilentFirstServerThenPanelGone"));
}

TEST(RealProgram, SignOutWhileConnected) {
    runInPrivateSession(QStringLiteral("ProgramStory.SignOutWhileConnected"));
}

} // namespace
