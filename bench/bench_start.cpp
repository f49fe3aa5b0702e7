// The real program's start-up and memory as the user meets them: from the exec of `vektamor` to
// its tray item and to its first painted window, and the memory of the signed-in program once its
// window has been closed.
//
// The program runs in an X window (a private Xvfb unless DISPLAY is set), on a private session bus
// with its own unlocked keyring, against the real panel stub on loopback and the stand-in tunnel
// extension, with settings, secrets and tunnels in a scratch folder. It is signed in with the
// stub's demo account, and its first run (not counted) installs the tunnel, so every counted run
// starts as a signed-in user's would. The program tells when each step is done through its
// start-up marks (VEKTAMOR_STARTUP_MARKS): monotonic-clock times that this process compares with
// its own reading just before the exec.
//
// The program under test is $VK_BENCH_APP, a build for the panel stub as scripts/run.sh makes it
// (scripts/bench.sh builds one). Without it, Xvfb or the session bus the benchmark says why and
// skips. $VK_BENCH_START_RUNS sets the number of counted runs (5); VK_BENCH_START_MEMORY=0 leaves
// the memory out.
#include "BenchSupport.h"
#include "common/PanelStubRunner.h"
#include "common/PrivateSession.h"

#include "panel/AccountKeychain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int kStepTimeoutMs = 30000;
// The memory is read this long after the window has gone, once the work of closing it is done.
constexpr int kClosedSettleMs = 2000;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

using privatesession::HelperProcess;

// A stand-in for the desktop's tray: it owns the X tray selection, so the program sees a tray and
// keeps running in it when its window closes. It shows nothing.
class TrayOwner {
public:
    ~TrayOwner() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool start(const QString& display) {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
        if (!atom)
            return false;
        xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_connection_t* m_connection = nullptr;
};

struct Memory {
    double residentMB = 0;
    double privateMB = 0;
    double anonymousMB = 0;
};

// The process's memory from /proc/PID/smaps_rollup.
std::optional<Memory> readMemory(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QByteArray, double> kB;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            kB.insert(line.left(colon), line.mid(colon + 1).trimmed().split(' ').value(0).toDouble());
    }
    if (!kB.contains("Rss"))
        return std::nullopt;
    Memory memory;
    memory.residentMB = kB.value("Rss") / 1024.0;
    memory.privateMB = (kB.value("Private_Clean") + kB.value("Private_Dirty")) / 1024.0;
    memory.anonymousMB = kB.value("Anonymous") / 1024.0;
    return memory;
}

struct RunResult {
    QHash<QString, double> stepMs; // each mark, in ms after the exec
    QHash<QString, double> cpuMs;  // the program's processor time at each mark
    std::optional<Memory> memory;
    QString error;
};

class StartBench {
public:
    // Nothing when ready, else why the benchmark cannot run here.
    std::optional<QString> setUp();
    RunResult runOnce(bool measureMemory);

private:
    QProcessEnvironment appEnvironment() const;
    // Closes the program's main window as its user would, with the Close Window shortcut; what
    // went wrong, if anything.
    QString closeMainWindow(qint64 pid) const;
    QString xdotool(const QStringList& arguments) const;

    QString m_app;
    QTemporaryDir m_scratch;
    QString m_display;
    QString m_busAddress;
    HelperProcess m_xvfb;
    HelperProcess m_bus;
    HelperProcess m_keyring;
    TrayOwner m_tray;
    std::unique_ptr<PanelStubRunner> m_stub;
};

std::optional<QString> StartBench::setUp() {
    m_app = qEnvironmentVariable("VK_BENCH_APP");
    if (m_app.isEmpty() || !QFileInfo(m_app).isExecutable())
        return QStringLiteral("VK_BENCH_APP does not name a build of vektamor for the panel stub "
                              "(scripts/bench.sh makes one)");
    if (!m_scratch.isValid())
        return QStringLiteral("no scratch folder");
    for (const char* folder : {"home", "config", "data", "state", "cache", "run"})
        QDir(m_scratch.path()).mkpath(QLatin1String(folder));
    QFile::setPermissions(m_scratch.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This process takes the same folders, so that the account it seeds is the program's.
    qputenv("HOME", m_scratch.filePath("home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_scratch.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_scratch.filePath("data").toLocal8Bit());
    qputenv("XDG_STATE_HOME", m_scratch.filePath("state").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_scratch.filePath("cache").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_scratch.filePath("run").toLocal8Bit());

    m_display = qEnvironmentVariable("DISPLAY");
    if (m_display.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        const std::optional<QString> number =
            m_xvfb.start(QStringLiteral("Xvfb"),
                         {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                         20000)
                ? m_xvfb.firstLine(20000)
                : std::nullopt;
        if (!number || number->isEmpty())
            return QStringLiteral("Xvfb did not start");
        m_display = u':' + *number;
    }
    if (!m_tray.start(m_display))
        return QStringLiteral("cannot stand in for the tray on display ") + m_display;

    // A bus that starts nothing on demand: the keyring below is the one service on it.
    QDir(m_scratch.path()).mkpath(QStringLiteral("bus"));
    const std::string busConfig =
        privatesession::writeConfig(m_scratch.filePath(QStringLiteral("bus")).toStdString());
    if (busConfig.empty())
        return QStringLiteral("cannot write the session bus's configuration");
    const std::optional<QString> address =
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + QString::fromStdString(busConfig), "--nofork",
                     "--print-address=1"},
                    20000)
            ? m_bus.firstLine(20000)
            : std::nullopt;
    if (!address || address->isEmpty())
        return QStringLiteral("no private session bus (dbus-daemon)");
    m_busAddress = *address;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLocal8Bit());

    // An unlocked keyring of its own on that bus.
    m_keyring.process.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring.process.setArguments({"--foreground", "--unlock", "--components=secrets"});
    m_keyring.process.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.process.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.process.start();
    if (!m_keyring.process.waitForStarted(10000))
        return QStringLiteral("gnome-keyring-daemon did not start");
    m_keyring.process.write(QByteArrayLiteral("bench-keyring-password"));
    m_keyring.process.closeWriteChannel();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("cannot reach the private session bus");
    if (!runUntil(
            [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")); },
            kStepTimeoutMs, 10))
        return QStringLiteral("the keyring did not come up on the session bus");

    m_stub = std::make_unique<PanelStubRunner>(QStringLiteral(VK_PANEL_STUB_PATH));
    if (const std::optional<QString> error = m_stub->start())
        return QStringLiteral("the panel stub did not start: ") + *error;

    // Signed in: the remembered user name with its password in the keyring, as a sign-in with
    // "remember me" leaves them.
    if (keychainSaveCredentials(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026")) !=
        KeychainSave::kept)
        return QStringLiteral("the keyring refused the demo account's password");
    return std::nullopt;
}

QProcessEnvironment StartBench::appEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("VEKTAMOR_PANEL_STUB_DIR"), m_stub->stateFolder());
    env.insert(QStringLiteral("VEKTAMOR_PANEL_STUB_URL"),
               QStringLiteral("https://localhost:%1").arg(m_stub->port()));
    env.insert(QStringLiteral("VEKTAMOR_TUNNEL_EXTENSION"), QStringLiteral(VK_TUNNEL_STANDIN_PATH));
    env.insert(QStringLiteral("VEKTAMOR_STARTUP_MARKS"), QStringLiteral("1"));
    return env;
}

QString StartBench::xdotool(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(kStepTimeoutMs))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QString StartBench::closeMainWindow(qint64 pid) const {
    // The main window is the largest shown window of the program called "Vektamor".
    const QStringList windows =
        xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^Vektamor$"})
            .split(u'\n', Qt::SkipEmptyParts);
    QString main;
    long largest = -1;
    QStringList seen;
    for (const QString& window : windows) {
        long width = 0, height = 0;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split(u'\n')) {
            if (line.startsWith(QLatin1String("WIDTH=")))
                width = line.mid(6).toLong();
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                height = line.mid(7).toLong();
        }
        seen.append(QStringLiteral("%1 (%2x%3)").arg(window).arg(width).arg(height));
        if (width * height > largest) {
            largest = width * height;
            main = window;
        }
    }
    if (main.isEmpty())
        return QStringLiteral("no window found (is xdotool installed?)");
    // A click on the empty end of its menu bar makes it the active window, as it would be under
    // a window manager; then the shortcut.
    xdotool({"windowfocus", main, "mousemove", "--window", main, "450", "8", "click", "1", "key",
             "--clearmodifiers", "ctrl+w"});
    return QStringLiteral("windows ") + seen.join(QStringLiteral(", "));
}

RunResult StartBench::runOnce(bool measureMemory) {
    RunResult result;
    QProcess app;
    app.setProcessEnvironment(appEnvironment());
    app.setStandardOutputFile(QProcess::nullDevice());
    // The marks come on standard error: waitForReadyRead() waits on the read channel only, and
    // would otherwise sit out its whole timeout while they pile up unseen.
    app.setReadChannel(QProcess::StandardError);
    app.setProgram(m_app);
    QStringList otherLines; // the program's own messages, for the error report
    QByteArray pending;
    auto readMarks = [&] {
        pending += app.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4 && parts[0] == "vektamor-mark") {
                result.stepMs.insert(QString::fromLatin1(parts[1]), 0.0 + parts[2].toLongLong());
                result.cpuMs.insert(QString::fromLatin1(parts[1]), parts[3].toLongLong() / 1e6);
            } else
                otherLines.append(QString::fromLocal8Bit(line));
        }
    };
    auto toMs = [](qint64 start, double stamp) { return (stamp - static_cast<double>(start)) / 1e6; };
    // Reads marks until `name` has come, or the time or the program runs out.
    auto waitForMark = [&](const QString& name, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!result.stepMs.contains(name)) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || app.state() != QProcess::Running)
                break;
            app.waitForReadyRead(static_cast<int>(left));
            readMarks();
        }
        return result.stepMs.contains(name);
    };
    auto fail = [&](const QString& what) {
        result.error =
            what + QStringLiteral("; the program said: ") + otherLines.mid(otherLines.size() - 8).join(u'\n');
    };

    const qint64 start = monotonicNs();
    app.start();
    if (!app.waitForStarted(kStepTimeoutMs)) {
        result.error = QStringLiteral("the program did not start: ") + app.errorString();
        return result;
    }
    if (!waitForMark(QStringLiteral("tray"), kStepTimeoutMs) ||
        !waitForMark(QStringLiteral("paint"), kStepTimeoutMs)) {
        fail(QStringLiteral("no tray item or no painted window"));
    } else if (measureMemory) {
        // The first sync ends the sign-in; then the user closes the window with its shortcut.
        if (!waitForMark(QStringLiteral("synced"), kStepTimeoutMs)) {
            fail(QStringLiteral("the account did not sync"));
        } else {
            const QString closeError = closeMainWindow(app.processId());
            if (!waitForMark(QStringLiteral("hidden"), kStepTimeoutMs)) {
                fail(QStringLiteral("the window did not close: ") + closeError);
            } else {
                // Reads what the program says meanwhile, so that it never blocks on a full pipe.
                waitForMark(QStringLiteral("(settled)"), kClosedSettleMs);
                result.memory = readMemory(app.processId());
                if (!result.memory)
                    fail(QStringLiteral("cannot read the program's memory"));
            }
        }
    }
    for (auto it = result.stepMs.begin(); it != result.stepMs.end(); ++it)
        it.value() = toMs(start, it.value());

    app.terminate(); // the session ending: the program quits as its Quit does
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    return result;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

void printRow(const char* name, const std::vector<double>& values, const char* unit, const char* goal) {
    const Spread s = spread(values);
    std::printf("  %-32s %8.1f / %8.1f / %8.1f %-3s  %s\n", name, s.min, s.median, s.max, unit, goal);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = qEnvironmentVariableIsSet("VK_BENCH_START_RUNS")
                   ? qEnvironmentVariableIntValue("VK_BENCH_START_RUNS")
                   : 5;
    runs = std::max(runs, 1);

    StartBench bench;
    if (const std::optional<QString> reason = bench.setUp()) {
        std::printf("bench_start: skipped: %s\n", qPrintable(*reason));
        return 0;
    }
    // The first run signs in afresh and installs the tunnel; it warms the caches as any earlier
    // start of the session would have.
    const bool memory = qEnvironmentVariable("VK_BENCH_START_MEMORY") != QLatin1String("0");
    const RunResult warm = bench.runOnce(memory);
    if (!warm.error.isEmpty()) {
        std::fprintf(stderr, "bench_start: the first run failed: %s\n", qPrintable(warm.error));
        return 1;
    }
    std::vector<RunResult> results;
    for (int i = 0; i < runs; ++i) {
        RunResult result = bench.runOnce(memory);
        if (!result.error.isEmpty()) {
            std::fprintf(stderr, "bench_start: run %d failed: %s\n", i + 1, qPrintable(result.error));
            return 1;
        }
        results.push_back(std::move(result));
    }

    auto column = [&](const QString& step) {
        std::vector<double> values;
        for (const RunResult& r : results) {
            if (step.startsWith(QLatin1String("cpu:")))
                values.push_back(r.cpuMs.value(step.mid(4)));
            else
                values.push_back(r.stepMs.value(step));
        }
        return values;
    };
    auto memoryColumn = [&](double Memory::*field) {
        std::vector<double> values;
        for (const RunResult& r : results)
            values.push_back((*r.memory).*field);
        return values;
    };
    std::printf("The real program, signed in, in an X window; %d runs after one not counted "
                "(min / median / max):\n",
                runs);
    printRow("start to tray item", column(QStringLiteral("tray")), "ms", "goal < 100 ms");
    printRow("start to first painted window", column(QStringLiteral("paint")), "ms", "goal < 150 ms");
    if (memory) {
        std::printf("Memory %d s after the window closed, signed in:\n", kClosedSettleMs / 1000);
        printRow("resident", memoryColumn(&Memory::residentMB), "MB", "goal < 60 MB");
        printRow("private (not shared)", memoryColumn(&Memory::privateMB), "MB",
                 "beside the resident figure");
        printRow("anonymous", memoryColumn(&Memory::anonymousMB), "MB", "beside the resident figure");
    }
    // Where the time goes: each mark's median time after the exec, and the processor time the
    // program had used by then.
    QStringList steps = results.front().stepMs.keys();
    std::sort(steps.begin(), steps.end(), [&](const QString& a, const QString& b) {
        return spread(column(a)).median < spread(column(b)).median;
    });
    std::printf("Median ms after the exec at each step (processor ms used by then):\n ");
    for (const QString& step : steps) {
        if (!step.startsWith(QLatin1String("cpu:")))
            std::printf(" %s %.1f (%.1f)", qPrintable(step), spread(column(step)).median,
                        spread(column(QStringLiteral("cpu:") + step)).median);
    }
    std::printf("\n");
    return 0;
}
