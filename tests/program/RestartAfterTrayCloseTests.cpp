// The real program as its own processes, in a desktop like the user's: an X display with a window
// manager (openbox) and a tray host (trayer), a private session bus with an unlocked keyring of its
// own, the panel stub, and settings, secrets and tunnels in a scratch folder. The user works it
// with the keyboard and looks at it through the display, as the tools xdotool, xev, xprop, xwininfo
// and xwd do; the program says when its window is first painted and when it is hidden through its
// start-up marks (VEKTAMOR_STARTUP_MARKS).
//
// Without one of the tools (scripts/install-deps.sh installs them) the story skips and says which.
#include "common/EventLoopWait.h"
#include "common/PanelStubRunner.h"
#include "common/PrivateSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace restartstory {

// Every step waits for what it needs with this failsafe, far above what it takes, so that a busy
// machine still passes.
constexpr int limitMs = testsupport::kFailsafeMs;
// What the main window's background is painted in: a window that shows it has been painted by the
// program, not left as the display made it.
constexpr QRgb windowBackground = qRgb(6, 10, 18);

// Runs the event loop until `done`, looking every 50 ms (a look may run a tool); false after
// `timeoutMs`.
bool poll(const std::function<bool()>& done, int timeoutMs = limitMs) {
    return testsupport::pollUntil(done, timeoutMs);
}

using privatesession::HelperProcess;

// What a tool printed on standard output, once it has ended; nothing when it could not start or did
// not end within the limit.
struct Ran {
    int exitCode = -1;
    QByteArray output;
};

// The user's desktop: display, window manager, tray host, session bus, keyring, panel stub.
class Desktop {
public:
    // Nothing when it is up, else what is missing or did not start.
    std::optional<QString> start() {
        if (!m_scratch.isValid())
            return QStringLiteral("no scratch folder");
        m_environment = privatesession::scratchUserEnvironment(m_scratch.path());
        QDir(m_scratch.path()).mkpath(QStringLiteral("bus"));

        // A display of its own: Xvfb picks a free number and prints it.
        if (!m_display.start(
                QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, limitMs,
                m_environment))
            return QStringLiteral("Xvfb did not start");
        const std::optional<QString> number = m_display.firstLine(limitMs);
        if (!number || number->isEmpty())
            return QStringLiteral("Xvfb named no display");
        m_environment.insert(QStringLiteral("DISPLAY"), u':' + *number);

        // A session bus that starts nothing on demand, with the keyring as its one service.
        const std::string busConfig = privatesession::writeConfig(m_scratch.filePath("bus").toStdString());
        if (busConfig.empty())
            return QStringLiteral("cannot write the session bus's configuration");
        if (!m_bus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--config-file=") + QString::fromStdString(busConfig), "--nofork",
                          "--print-address=1"},
                         limitMs, m_environment))
            return QStringLiteral("dbus-daemon did not start");
        const std::optional<QString> address = m_bus.firstLine(limitMs);
        if (!address || address->isEmpty())
            return QStringLiteral("dbus-daemon printed no address");
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        m_keyring.process.setStandardOutputFile(QProcess::nullDevice());
        if (!m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                             {"--foreground", "--unlock", "--components=secrets"}, limitMs, m_environment))
            return QStringLiteral("gnome-keyring-daemon did not start");
        m_keyring.process.write(QByteArrayLiteral("restart-story-keyring"));
        m_keyring.process.closeWriteChannel();
        {
            QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("restart-story"));
            const bool keyringUp = bus.isConnected() && poll([&] {
                                       return bus.interface()
                                           ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                                           .value();
                                   });
            QDBusConnection::disconnectFromBus(QStringLiteral("restart-story"));
            if (!keyringUp)
                return QStringLiteral("the keyring did not come up on the session bus");
        }

        // The window manager, then the tray host once the manager runs.
        if (!m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable"}, limitMs, m_environment))
            return QStringLiteral("openbox did not start");
        // It names itself on the display first and lists its clients once its start is done: a window
        // mapped in between may be left unmanaged.
        if (!poll([&] {
                const QByteArray root = run("xprop", {"-root"}).output;
                return root.contains("_NET_SUPPORTING_WM_CHECK") && root.contains("_NET_CLIENT_LIST");
            }))
            return QStringLiteral("openbox did not take the display");
        // A tray host whose panel the window manager still did not take is started again, as a
        // desktop session's would be; what it said goes into the failure.
        m_trayHost.errorLog = m_scratch.filePath(QStringLiteral("trayer.log"));
        bool shown = false;
        for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
            if (attempt > 0) {
                m_trayHost.process.terminate();
                if (!m_trayHost.process.waitForFinished(10000))
                    m_trayHost.process.kill();
                m_trayHost.process.waitForFinished(10000);
            }
            if (!m_trayHost.start(
                    QStringLiteral("trayer"),
                    {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"},
                    limitMs, m_environment))
                return QStringLiteral("trayer did not start");
            // A panel that shows comes in a moment; the last start is given the whole limit.
            shown = poll([&] { return !trayPanels().isEmpty(); }, attempt < 3 ? limitMs / 12 : limitMs);
        }
        if (!shown) {
            QFile said(m_trayHost.errorLog);
            said.open(QIODevice::ReadOnly);
            QString windows;
            for (const QString& window :
                 QString::fromLatin1(run("xdotool", {"search", "--class", "trayer"}).output)
                     .split(u'\n', Qt::SkipEmptyParts))
                windows += QString::fromLatin1(run("xwininfo", {"-id", window}).output).simplified() + u' ';
            return QStringLiteral("trayer showed no tray in four starts: %1 [%2]")
                .arg(QString::fromLocal8Bit(said.readAll()).trimmed(), windows);
        }

        if (const std::optional<QString> error = m_stub.start())
            return QStringLiteral("the panel stub did not start: ") + *error;
        return std::nullopt;
    }

    // The environment the program runs in, as a desktop session starts it with the run command.
    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
        environment.insert(QStringLiteral("VEKTAMOR_PANEL_STUB_DIR"), m_stub.stateFolder());
        environment.insert(QStringLiteral("VEKTAMOR_PANEL_STUB_URL"),
                           QStringLiteral("https://localhost:%1").arg(m_stub.port()));
        environment.insert(QStringLiteral("VEKTAMOR_TUNNEL_EXTENSION"),
                           QStringLiteral(VK_TUNNEL_STANDIN_PATH));
        environment.insert(QStringLiteral("VEKTAMOR_STARTUP_MARKS"), QStringLiteral("1"));
        return environment;
    }

    // Runs a tool against the display to its end.
    Ran run(const char* program, const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(QLatin1String(program), arguments);
        if (!tool.waitForStarted(limitMs))
            return {};
        if (!tool.waitForFinished(limitMs)) {
            tool.kill();
            tool.waitForFinished(10000);
            return {};
        }
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
                tool.readAllStandardOutput()};
    }
    // Starts a tool that runs on, such as a watcher of a window's events.
    std::unique_ptr<HelperProcess> startWatcher(const char* program, const QStringList& arguments) const {
        auto watcher = std::make_unique<HelperProcess>();
        watcher->start(QLatin1String(program), arguments, limitMs, m_environment);
        return watcher;
    }

    // The tray host's shown windows.
    QStringList trayPanels() const {
        return QString::fromLatin1(run("xdotool", {"search", "--onlyvisible", "--class", "trayer"}).output)
            .split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_scratch{QDir::tempPath() + QStringLiteral("/vkrestart-XXXXXX")};
    QProcessEnvironment m_environment;
    // Ended in the reverse of this order: the display last.
    HelperProcess m_display;
    HelperProcess m_bus;
    HelperProcess m_keyring;
    HelperProcess m_windowManager;
    HelperProcess m_trayHost;
    PanelStubRunner m_stub{QStringLiteral(VK_PANEL_STUB_PATH)};
};

// One run of the program, started without the login argument as the user starts it.
class ProgramRun {
public:
    explicit ProgramRun(const Desktop& desktop) : m_desktop(desktop) {
        m_process.setProcessEnvironment(desktop.programEnvironment());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(QStringLiteral(VK_APP_STUB_PATH), {});
        m_process.waitForStarted(limitMs);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    QString id() const { return QString::number(m_process.processId()); }
    // Ends it as the end of a desktop session does; true once it has ended.
    bool terminate() {
        if (!running())
            return true;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(limitMs);
    }
    bool exitedCleanly() const {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    // The start-up marks it has written so far, in order.
    QStringList marks() {
        readOutput();
        return m_marks;
    }
    bool hasMark(const QString& name) { return marks().contains(name); }
    // Its marks and anything else it wrote, for a failure's message.
    std::string report() {
        readOutput();
        return QStringLiteral("marks [%1]; output: %2")
            .arg(m_marks.join(u' '), m_otherOutput.isEmpty() ? QStringLiteral("none") : m_otherOutput)
            .toStdString();
    }

    // Its shown main window (the largest shown window titled "Vektamor"), as xdotool names windows.
    QString shownWindow() const {
        QString largest;
        long largestArea = -1;
        // The search ignores case: the tray icon's window, named after the program, matches too.
        const QStringList windows =
            QString::fromLatin1(
                m_desktop.run("xdotool", {"search", "--onlyvisible", "--pid", id(), "--name", "^Vektamor$"})
                    .output)
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& window : windows) {
            if (m_desktop.run("xdotool", {"getwindowname", window}).output != "Vektamor\n")
                continue;
            long width = 0, height = 0;
            const QString shell = QString::fromLatin1(
                m_desktop.run("xdotool", {"getwindowgeometry", "--shell", window}).output);
            for (const QString& line : shell.split(u'\n')) {
                if (line.startsWith(QLatin1String("WIDTH=")))
                    width = line.mid(6).toLong();
                else if (line.startsWith(QLatin1String("HEIGHT=")))
                    height = line.mid(7).toLong();
            }
            if (width * height > largestArea) {
                largestArea = width * height;
                largest = window;
            }
        }
        return largest;
    }
    // Its tray icon sits in the tray host.
    bool inTray() const {
        const QStringList windows =
            QString::fromLatin1(m_desktop.run("xdotool", {"search", "--pid", id()}).output)
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& panel : m_desktop.trayPanels()) {
            const QByteArray tree = m_desktop.run("xwininfo", {"-tree", "-id", panel}).output;
            for (const QString& window : windows) {
                if (tree.contains("0x" + QByteArray::number(window.toULongLong(), 16) + ' '))
                    return true;
            }
        }
        return false;
    }

private:
    void readOutput() {
        m_pending += m_process.readAllStandardError();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(m_pending.left(end));
            m_pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String("vektamor-mark ")))
                m_marks.append(line.section(u' ', 1, 1));
            else if (!line.trimmed().isEmpty())
                m_otherOutput += line + QStringLiteral(" | ");
        }
    }

    const Desktop& m_desktop;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_marks;
    QString m_otherOutput;
};

// The window's picture on the display holds the program's background and something drawn on it.
bool painted(const Desktop& desktop, const QString& window) {
    const Ran shot = desktop.run("sh", {"-c", "xwd -silent -id \"$0\" | xwdtopnm 2>/dev/null", window});
    QImage image;
    if (shot.exitCode != 0 || !image.loadFromData(shot.output, "PPM") || image.isNull())
        return false;
    image = image.convertToFormat(QImage::Format_RGB32);
    qint64 background = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            background += (line[x] & 0xffffff) == (windowBackground & 0xffffff) ? 1 : 0;
    }
    const qint64 all = qint64(image.width()) * image.height();
    return background * 10 >= all && (all - background) * 100 >= all;
}

bool focused(const Desktop& desktop, const QString& window) {
    return QString::fromLatin1(desktop.run("xdotool", {"getwindowfocus"}).output).trimmed() == window;
}

// Gives `window` the keyboard, as a click on it would; true once it has it.
bool focus(const Desktop& desktop, const QString& window) {
    if (focused(desktop, window))
        return true;
    desktop.run("xdotool", {"windowactivate", "--sync", window});
    return poll([&] { return focused(desktop, window); });
}

bool iconic(const Desktop& desktop, const QString& window) {
    return desktop.run("xprop", {"-id", window, "WM_STATE"}).output.contains("Iconic");
}

std::optional<QString> missingTools() {
    QStringList missing;
    for (const char* tool : {"Xvfb", "openbox", "trayer", "dbus-daemon", "gnome-keyring-daemon", "xdotool",
                             "xev", "xprop", "xwininfo", "xwd", "xwdtopnm"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing.append(QLatin1String(tool));
    }
    if (missing.isEmpty())
        return std::nullopt;
    return missing.join(QStringLiteral(", "));
}

// Closed to the tray with Ctrl+W and ended as a desktop session ends (SIGTERM), the program opens
// its window at the next start without the login argument, whatever the closing left behind. The
// close's keys are still down when the new window comes up: a key stroke left down by a window that
// went away between its press and its release (as the keyboard tool does when the window it typed
// into closes under it), or still held by the user. The display repeats a held key into whichever
// window has the keyboard; the new window takes those repeats and must stay shown, and take the
// user's next key stroke.
TEST(RealProgram, WindowOpensAfterClosedToTrayAndSessionEnded) {
    if (const std::optional<QString> missing = missingTools())
        GTEST_SKIP() << "not installed: " << missing->toStdString()
                     << " (scripts/install-deps.sh installs them)";
    Desktop desktop;
    if (const std::optional<QString> error = desktop.start())
        FAIL() << "the desktop did not start: " << error->toStdString();

    auto first = std::make_unique<ProgramRun>(desktop);
    ASSERT_TRUE(first->running()) << first->report();
    QString window;
    ASSERT_TRUE(poll([&] {
        window = first->shownWindow();
        return !window.isEmpty() && first->hasMark(QStringLiteral("paint")) && painted(desktop, window) &&
               first->inTray();
    })) << "the first start showed no painted window with its tray icon: "
        << first->report();
    ASSERT_TRUE(focus(desktop, window)) << "the window did not take the keyboard";

    // Closed with Ctrl+W, whose keys are not let go yet: the program stays in the tray.
    ASSERT_EQ(desktop.run("xdotool", {"keydown", "ctrl+w"}).exitCode, 0);
    EXPECT_TRUE(poll([&] {
        return first->hasMark(QStringLiteral("hidden")) && first->shownWindow().isEmpty();
    })) << "Ctrl+W did not close the window: "
        << first->report();
    EXPECT_TRUE(first->running() && first->inTray()) << "the program left the tray: " << first->report();
    ASSERT_TRUE(first->terminate()) << "the program did not end on SIGTERM: " << first->report();
    EXPECT_TRUE(first->exitedCleanly()) << first->report();
    first.reset();

    // Started again: the window shows, painted, and takes the display's repeats of the held keys.
    ProgramRun second(desktop);
    ASSERT_TRUE(second.running()) << second.report();
    ASSERT_TRUE(poll([&] {
        window = second.shownWindow();
        return !window.isEmpty() && second.hasMark(QStringLiteral("paint")) && painted(desktop, window);
    })) << "the second start showed no painted window: "
        << second.report();
    ASSERT_TRUE(focus(desktop, window)) << "the window did not keep the keyboard: " << second.report();
    const std::unique_ptr<HelperProcess> keys =
        desktop.startWatcher("xev", {"-id", window, "-event", "keyboard"});
    EXPECT_TRUE(poll([&] { return keys->process.peek(1 << 20).contains("KeyPress event"); }))
        << "the held keys' repeats did not reach the window";

    // The user lets go and minimises it with Ctrl+M: the window was still there to take it.
    ASSERT_EQ(desktop.run("xdotool", {"keyup", "ctrl+w"}).exitCode, 0);
    ASSERT_EQ(desktop.run("xdotool", {"key", "ctrl+m"}).exitCode, 0);
    EXPECT_TRUE(poll([&] { return iconic(desktop, window); }))
        << "the window of the second start did not take the user's keys: " << second.report();
    EXPECT_FALSE(second.hasMark(QStringLiteral("hidden"))) << "it closed: " << second.report();
    ASSERT_TRUE(second.terminate()) << second.report();
    EXPECT_TRUE(second.exitedCleanly()) << second.report();
}

} // namespace restartstory
