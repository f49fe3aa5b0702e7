// Importing a zip of many tunnels as the user waits for it: the list's import action with the
// archive chosen, through the importer, the tunnels manager, the tracker and the list model of a
// shown manager window, into the real VPN layer (LinuxVpnBackend writing its records, each synced,
// into a scratch folder), until the last tunnel is listed, painted and the manager's reload is
// done. bench_manager's zip rows (reading the archive alone) stand beside these. The rows "beside a
// writer" import while another process keeps writing a large file on the same file system, as a
// build or a download does: the records' syncs must not wait for that program's data.
#include "BenchConf.h"
#include "BenchRealWindow.h"
#include "BenchSupport.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "tunnel/TunnelsManager.h"
#include "tunnel/TunnelsTracker.h"
#include "ui/manager/ImportPanel.h"
#include "ui/manager/ManageTunnelsRoot.h"
#include "ui/manager/TunnelListModel.h"
#include "ui/manager/TunnelsListView.h"
#include "ui/manager/core/ZipArchive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string profile(std::uint32_t n) {
    return "[Interface]\nPrivateKey = " + benchKeyText(n, 0xAA) +
           "\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = " + benchKeyText(n, 0x55) +
           "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = vpn" + std::to_string(n) + ".example:51820\n";
}

// The archive holds its tunnels out of name order, as a user's archive may.
QString writeArchive(const QString& folder, int count) {
    std::vector<TunnelConfiguration> configurations;
    for (int i = 0; i < count; ++i) {
        const int n = (i * 7919) % count;
        auto parsed = TunnelConfiguration::parseConfText(profile(static_cast<std::uint32_t>(n)),
                                                         "office " + std::to_string(n));
        configurations.push_back(std::move(parsed).value());
    }
    const QString path = folder + QStringLiteral("/tunnels.zip");
    if (ZipExporter::exportConfigurations(configurations, path.toStdString()))
        return {};
    return path;
}

class ChosenFile : public FileDialogs {
public:
    explicit ChosenFile(QString path) : m_path(std::move(path)) {}
    void openFiles(QWidget*, const QString&, const QStringList&,
                   std::function<void(QStringList)> done) override {
        done({m_path});
    }
    void saveFile(QWidget*, const SaveOptions&, std::function<void(std::optional<QString>)> done) override {
        done(std::nullopt);
    }

private:
    QString m_path;
};

class CountingAlerts : public AlertPresenter {
public:
    void presentAlert(const QString&, const QString&, QWidget*, std::function<void()> presented,
                      std::function<void()>) override {
        ++count;
        if (presented)
            presented();
    }
    int count = 0;
};

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;

private:
    QWidget* m_widget;
};

// Another process that writes a file of at most `bound` bytes in `folder` over and over, without
// syncing, so that the file system always holds its dirty data. It stops on its own after
// `seconds`, and with this object (or the benchmark) at the latest; the file goes with the folder.
class BusyWriter {
public:
    BusyWriter(const QString& folder, off_t bound, int seconds) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/busy-writer.bin"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int ready[2];
        if (fd < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Made before the fork: the child calls nothing but system calls.
        const std::string chunk(std::size_t(1) << 20, 'w');
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            ::close(ready[0]);
            const std::time_t end = std::time(nullptr) + seconds;
            bool told = false;
            for (;;) {
                for (off_t at = 0; at < bound; at += off_t(chunk.size())) {
                    if (::pwrite(fd, chunk.data(), chunk.size(), at) != ssize_t(chunk.size()))
                        ::_exit(1);
                    // Under way once a quarter of the file is written.
                    if (!told && at >= bound / 4) {
                        told = true;
                        (void)!::write(ready[1], "r", 1);
                        ::close(ready[1]);
                    }
                    if (std::time(nullptr) >= end)
                        ::_exit(0);
                }
            }
        }
        ::close(fd);
        ::close(ready[1]);
        if (m_pid > 0) {
            pollfd wait{ready[0], POLLIN, 0};
            char byte = 0;
            m_running = ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &byte, 1) == 1;
        }
        ::close(ready[0]);
    }
    ~BusyWriter() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    BusyWriter(const BusyWriter&) = delete;
    BusyWriter& operator=(const BusyWriter&) = delete;

    bool running() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

void importZipIntoShownManager(benchmark::State& state, bool besideAWriter) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir archiveFolder;
    const QString archive = writeArchive(archiveFolder.path(), count);
    if (archive.isEmpty()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    const int timeoutMs = 60000 + count * 20;
    // On the file system of the records, in a folder of its own.
    QTemporaryDir writerFolder(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/writer-XXXXXX"));
    std::unique_ptr<BusyWriter> writer;
    if (besideAWriter) {
        const off_t bound = (benchwindow::shortPass() ? off_t(128) : off_t(1024)) << 20;
        writer = std::make_unique<BusyWriter>(writerFolder.path(), bound, 60 + count / 20);
        if (!writer->running()) {
            state.SkipWithError("the other writer did not start");
            return;
        }
    }
    for (auto _ : state) {
        // A fresh, empty preferences folder for every run.
        QTemporaryDir scratch(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/import-XXXXXX"));
        platform::vpn::LinuxVpnBackendOptions options;
        options.preferencesDirectory = scratch.filePath(QStringLiteral("vpn"));
        options.runtimeDirectory = scratch.filePath(QStringLiteral("run"));
        platform::vpn::LinuxVpnBackend backend(options);
        std::unique_ptr<TunnelsManager> manager;
        TunnelsManager::create(backend, [&](TunnelsManager::CreateResult result) {
            if (auto* created = std::get_if<std::unique_ptr<TunnelsManager>>(&result))
                manager = std::move(*created);
        });
        if (!runUntil([&] { return manager != nullptr; }, 10000)) {
            state.SkipWithError("the tunnels manager did not load");
            return;
        }
        auto alerts = std::make_shared<CountingAlerts>();
        ManagerServices services;
        services.alerts = alerts;
        services.fileDialogs = std::make_shared<ChosenFile>(archive);
        auto tracker = TunnelsTracker::create(manager.get());
        auto root = std::make_unique<ManageTunnelsRoot>(manager.get(), services);
        tracker->setManageTunnelsRootViewController(root->trackerAdapter());
        root->resize(720, 480);
        root->show();
        (void)QTest::qWaitForWindowExposed(root.get());
        QListView* list = root->tunnelsList()->listView();
        PaintCount listPaints(list->viewport());
        runUntil([] { return false; }, 50); // the first paint, outside the timing

        QElapsedTimer timer;
        timer.start();
        bool imported = false;
        bool reloaded = false;
        // What the list's import action does, with the archive chosen in the open panel. The
        // completion ends the additions; the manager's reload is queued right after it, so two
        // hops of the event queue let that run first.
        presentImportPanel(manager.get(), root->tunnelsList(), services, [&] {
            imported = true;
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    QMetaObject::invokeMethod(
                        qApp, [&] { reloaded = true; }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        });
        TunnelListModel* model = root->tunnelsList()->model();
        int paintsAtEnd = -1;
        const bool ok = runUntil(
            [&] {
                if (!imported || !reloaded || model->rowCount() != count)
                    return false;
                if (paintsAtEnd < 0) {
                    // The rows are in: the list shows them at its next paint.
                    paintsAtEnd = listPaints.paints;
                    list->viewport()->update();
                }
                return listPaints.paints > paintsAtEnd;
            },
            timeoutMs);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok) {
            state.SkipWithError("the tunnels were not all listed in time");
            return;
        }
        if (alerts->count != 0) {
            state.SkipWithError("the import showed an alert: some tunnels were not added");
            return;
        }
        state.SetIterationTime(seconds);
        root.reset();
        tracker.reset();
        manager.reset();
    }
    state.counters["tunnels"] = count;
    state.counters["per_tunnel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const char* goal = count <= 1000 ? "goal for 1,000: < 1 s" : "goal for 10,000: < 10 s";
    state.SetLabel(QStringLiteral("%1; %2 window%3")
                       .arg(QLatin1String(goal), benchwindow::displayKind(),
                            besideAWriter ? QStringLiteral("; another process writing") : QString())
                       .toStdString());
}

void BM_ImportZipIntoShownManager(benchmark::State& state) {
    importZipIntoShownManager(state, false);
}

void BM_ImportZipBesideAWriter(benchmark::State& state) {
    importZipIntoShownManager(state, true);
}

void registerImports() {
    const bool shortPass = benchwindow::shortPass();
    const auto add = [shortPass](const char* name, void (*run)(benchmark::State&), const QList<int>& counts) {
        for (int count : counts) {
            auto* b =
                benchmark::RegisterBenchmark(name, run)->Arg(count)->UseManualTime()->Iterations(1)->Unit(
                    benchmark::kMillisecond);
            if (shortPass) {
                b->Repetitions(2);
            } else {
                b->Repetitions(5);
                addStatistics(b);
            }
        }
    };
    add("BM_ImportZipIntoShownManager", BM_ImportZipIntoShownManager,
        shortPass ? QList<int>{100} : QList<int>{250, 1000, 2000, 10000});
    add("BM_ImportZipBesideAWriter", BM_ImportZipBesideAWriter,
        shortPass ? QList<int>{100} : QList<int>{1000});
}

} // namespace

// Registered once the entry knows whether this is the short pass.
[[maybe_unused]] const bool registered = benchwindow::registerLater(registerImports);
