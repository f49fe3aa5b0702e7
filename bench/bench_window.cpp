// Tunnel manager window: a keystroke in a 16 KB conf text (the line's re-highlighting and the
// findings), and appending a fetch of log rows to a long log table that follows its end.
#include "BenchSupport.h"
#include "config/core/RingLog.h"
#include "ui/manager/ConfTextView.h"
#include "ui/manager/LogWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_KeystrokeIn16KConf(benchmark::State& state) {
    ConfTextView view;
    view.setPlainText(confOfSize(16 * 1024));
    QTextCursor cursor(view.document());
    cursor.setPosition(static_cast<int>(view.document()->characterCount() / 2));
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("1"));
        cursor.deletePreviousChar();
        benchmark::DoNotOptimize(view.hasError());
    }
    state.SetLabel("insert and delete: two keystrokes per iteration");
}

void BM_AppendLogRows(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tunnel-log.bin"));
    RingLog* log = ringlog_open(path.toUtf8().constData());
    ManagerServices services;
    LogWindow window(LogViewHelper::open(path), services);
    LogViewModel* model = window.viewModel();
    window.resize(640, 480);
    window.show();
    model->stopUpdating();
    // 50,000 rows first: fetched in batches as the window would.
    int rows = 0;
    std::uint64_t n = 0;
    // One fetch at a time: a fetch already under way is waited for, then another is started.
    // A fetch that brings nothing new is started again; rows that have not arrived after a few
    // seconds end the benchmark with an error rather than leave it spinning.
    auto waitForRows = [&](int target) {
        const QDeadlineTimer deadline(5000);
        while (static_cast<int>(model->logEntries().size()) < target) {
            if (deadline.hasExpired())
                return false;
            if (!model->isFetchingLogEntries())
                model->update();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    };
    auto fetch = [&](int count) {
        for (int i = 0; i < count; ++i)
            ringlog_write_line(log, "APP", "line " + std::to_string(n++) + " of the benchmark log");
        const int target = rows + count;
        rows = target;
        return waitForRows(target);
    };
    for (int i = 0; i < 25; ++i) {
        if (!fetch(2000)) {
            state.SkipWithError("log rows did not arrive within 5 s");
            ringlog_close(log);
            return;
        }
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The ring holds 2,048 lines, so a fetch brings at most 2,047 new ones: two halves.
        for (int half = 0; half < 2; ++half) {
            state.PauseTiming();
            for (int i = 0; i < 1024; ++i)
                ringlog_write_line(log, "APP", "line " + std::to_string(n++) + " of the benchmark log");
            state.ResumeTiming();
            if (!waitForRows(static_cast<int>(model->logEntries().size()) + 1024)) {
                state.SkipWithError("log rows did not arrive within 5 s");
                break;
            }
        }
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.tableView()->verticalScrollBar()->value());
    }
    state.SetLabel("2,048 rows in two fetches, ring-log reads included");
    ringlog_close(log);
}

} // namespace

BENCHMARK(BM_KeystrokeIn16KConf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLogRows)->Unit(benchmark::kMillisecond)->Iterations(10);
