#include "ui/shell/StartupMarks.h"

#include "common/EventLoopWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Logs its paints; its first paint also queues an event, as work started by the first frame would.
class PaintLog final : public QWidget {
public:
    explicit PaintLog(QStringList& log) : m_log(log) { resize(120, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        m_log << QStringLiteral("paint");
        if (m_log.count(QStringLiteral("paint")) == 1) {
            QStringList* log = &m_log;
            QMetaObject::invokeMethod(
                qApp, [log] { *log << QStringLiteral("queued"); }, Qt::QueuedConnection);
        }
    }

private:
    QStringList& m_log;
};

// The benchmark's first-paint mark: it follows the painting pass itself, not the work queued behind
// it, and comes once.
TEST(StartupMarks, AfterFirstPaintFollowsThePaintingPassOnce) {
    QStringList log;
    PaintLog window(log);
    startupmarks::afterFirstPaint(&window, [&log] { log << QStringLiteral("then"); });
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.contains(QStringLiteral("queued")); }));
    EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("paint"), QStringLiteral("then"), QStringLiteral("queued")}));

    window.repaint();
    window.update();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count(QStringLiteral("paint")) >= 3; }));
    EXPECT_EQ(log.count(QStringLiteral("then")), 1);
}

// A window gone before it ever painted leaves nothing behind to call.
TEST(StartupMarks, AWindowClosedUnpaintedIsForgotten) {
    QStringList log;
    auto window = std::make_unique<PaintLog>(log);
    int calls = 0;
    startupmarks::afterFirstPaint(window.get(), [&calls] { ++calls; });
    window.reset();

    QStringList otherLog;
    PaintLog other(otherLog);
    other.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherLog.contains(QStringLiteral("queued")); }));
    EXPECT_EQ(calls, 0);
}

} // namespace
