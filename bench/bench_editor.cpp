// The conf editor as the user meets it: a shown ConfTextView in a real window (see
// BenchRealWindowMain), a key press delivered through the window to painted pixels, and the whole
// text coloured again (a change of light and dark) until painted, and until every line, shown or
// not, has its new colours (the lines off screen are coloured from the event loop after the
// paint). The piece rows of bench_window
// and bench_manager (the view never shown, the scanner alone) stand beside these.
#include "BenchRealWindow.h"
#include "BenchSupport.h"
#include "ui/manager/ConfTextView.h"
#include "ui/manager/model/ConfTextTheme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTest>
#include <QTextCursor>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

// Notes each paint of the view's viewport: that one came, and how much of the viewport it covered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_viewport && event->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent*>(event)->region().boundingRect();
            paintedArea += double(r.width()) * r.height();
        }
        return false;
    }
    // Runs the event loop until a paint came (and the window system took the pixels); false after 5 s.
    // `before`: the paint count before the event that asked for the paint, which may itself have
    // run the event loop.
    bool waitForPaint(int before) {
        const QDeadlineTimer deadline(5000);
        while (paints == before) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        // Once the paint has run, the backing store has been flushed; the round trip makes sure
        // the X server has the pixels too.
        QGuiApplication::sync();
        return true;
    }
    int paints = 0;
    double paintedArea = 0;

private:
    QWidget* m_viewport;
};

struct ShownEditor {
    explicit ShownEditor(const QString& text) {
        view.resize(720, 540);
        view.setPlainText(text);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        // Keys go to the focus widget of the active window.
        view.activateWindow();
        active = QTest::qWaitForWindowActive(&view);
        view.setFocus();
        QTextCursor cursor(view.document());
        cursor.setPosition(static_cast<int>(view.document()->characterCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        view.setTextCursor(cursor);
        view.ensureCursorVisible();
        // Whatever the show and the scroll asked for is painted before timing starts.
        watch.waitForPaint(0);
        QCoreApplication::processEvents();
    }
    ConfTextView view;
    PaintWatch watch{view.viewport()};
    bool active = false;
};

// One key press and its release, through the window as the window system delivers them, to the
// painted line; every other press is a Backspace that takes the character away again.
void BM_EditorKeyToPainted16K(benchmark::State& state) {
    ShownEditor editor(confOfSize(16 * 1024));
    if (!editor.active) {
        state.SkipWithError("the editor's window did not become active");
        return;
    }
    QWindow* window = editor.view.windowHandle();
    const double viewportArea = double(editor.view.viewport()->width()) * editor.view.viewport()->height();
    bool type = true;
    double maxMs = 0;
    const double areaBefore = editor.watch.paintedArea;
    const int paintsBefore = editor.watch.paints;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int length = editor.view.document()->characterCount();
        const int paints = editor.watch.paints;
        // QTest runs the event loop once the key is delivered: the paint may come within.
        QTest::keyClick(window, type ? Qt::Key_1 : Qt::Key_Backspace);
        if (editor.view.document()->characterCount() == length) {
            state.SkipWithError("the key did not reach the editor");
            return;
        }
        if (!editor.watch.waitForPaint(paints)) {
            state.SkipWithError("the key was not painted within 5 s");
            return;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        maxMs = std::max(maxMs, seconds * 1e3);
        state.SetIterationTime(seconds);
        type = !type;
    }
    const int paints = editor.watch.paints - paintsBefore;
    state.counters["repainted_share"] =
        paints ? (editor.watch.paintedArea - areaBefore) / paints / viewportArea : 0;
    state.counters["max_ms"] = maxMs;
    state.SetLabel(QStringLiteral("goal < 1 ms; %1 window").arg(benchwindow::displayKind()).toStdString());
}

// The whole 1 MB text coloured again, as a change of light and dark does: until painted, or
// until every line has its colours as well.
void rehighlight1MB(benchmark::State& state, bool untilAllColoured) {
    const QString text = confOfSize(1024 * 1024);
    ShownEditor editor(text);
    ConfSyntaxHighlighter* highlighter = editor.view.highlighter();
    // Whatever the load left to colour is done before timing starts.
    if (!runUntil([&] { return !highlighter->colouringPending(); }, 10000)) {
        state.SkipWithError("the loaded text was not coloured within 10 s");
        return;
    }
    bool dark = true;
    double maxMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int paints = editor.watch.paints;
        highlighter->setTheme(confTextColorTheme(dark ? ConfTextAppearance::dark : ConfTextAppearance::light),
                              editor.view.font());
        if (!editor.watch.waitForPaint(paints)) {
            state.SkipWithError("the new colours were not painted within 5 s");
            return;
        }
        if (untilAllColoured) {
            const QDeadlineTimer deadline(10000);
            while (highlighter->colouringPending()) {
                if (deadline.hasExpired()) {
                    state.SkipWithError("the lines were not all coloured within 10 s");
                    return;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            }
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        maxMs = std::max(maxMs, seconds * 1e3);
        state.SetIterationTime(seconds);
        dark = !dark;
    }
    state.counters["max_ms"] = maxMs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.toUtf8().size());
    state.SetLabel(
        QStringLiteral("goal >= 50 MB/s (<= 20 ms per MB)%1; %2 window")
            .arg(untilAllColoured ? QStringLiteral(" for the paint; this row has no goal") : QString())
            .arg(benchwindow::displayKind())
            .toStdString());
}

void BM_EditorRehighlightToPainted1MB(benchmark::State& state) {
    rehighlight1MB(state, false);
}

void BM_EditorRehighlightAllColoured1MB(benchmark::State& state) {
    rehighlight1MB(state, true);
}

} // namespace

// Five runs each for the figures; one in the short pass.
[[maybe_unused]] const bool registered = benchwindow::registerLater([] {
    const int runs = benchwindow::shortPass() ? 1 : 5;
    auto* key = benchmark::RegisterBenchmark("BM_EditorKeyToPainted16K", BM_EditorKeyToPainted16K)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond)
                    ->Repetitions(runs);
    auto* rehighlight =
        benchmark::RegisterBenchmark("BM_EditorRehighlightToPainted1MB", BM_EditorRehighlightToPainted1MB)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(runs);
    auto* allColoured =
        benchmark::RegisterBenchmark("BM_EditorRehighlightAllColoured1MB", BM_EditorRehighlightAllColoured1MB)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(runs);
    if (runs > 1) {
        addStatistics(key);
        addStatistics(rehighlight);
        addStatistics(allColoured);
    }
});
