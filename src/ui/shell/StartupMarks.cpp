#include "ui/shell/StartupMarks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace startupmarks {

bool enabled() {
    static const bool on = std::getenv("VEKTAMOR_STARTUP_MARKS") != nullptr;
    return on;
}

void mark(const char* name) {
    if (!enabled())
        return;
    const auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec);
    };
    char line[128];
    const int length = std::snprintf(line, sizeof line, "vektamor-mark %s %lld %lld\n", name,
                                     nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

namespace {

// Sees every event of the application's thread until `then` has been called. A window paints in the
// handling of an event to its native window and hands the pixels over at the end of it: such an
// event is delivered from here, so that `then` follows it at once rather than after the events
// queued behind it.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> then) : m_window(window), m_then(std::move(then)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_window) {
            finish();
            return false;
        }
        if (watched == m_window && event->type() == QEvent::Paint)
            m_painted = true;
        if (watched != m_window->windowHandle() ||
            (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest))
            return false;
        const bool paintedBefore = m_painted;
        watched->event(event);
        if (!paintedBefore && m_painted) {
            finish();
            m_then();
        }
        return true;
    }

private:
    void finish() {
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    std::function<void()> m_then;
    bool m_painted = false;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> then) {
    if (window && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new FirstPaintWatch(window, std::move(then)));
}

void markAfterFirstPaint(QWidget* window, const char* name) {
    if (enabled())
        afterFirstPaint(window, [name] { mark(name); });
}

} // namespace startupmarks
