/*
 * Tests for the log view: LogViewHelper reads a ring log file written by ringlog_write_line, and
 * LogViewModel drives fetches and exposes their rows. The fixture opens the ring before each test
 * and closes it after, so tests can write lines while a helper reads the same file. Fetches finish
 * through callbacks, so each test waits for them. The model runs one fetch at a time, reports the
 * first one even when it is empty, and formats selected rows into copyable text. Saving goes
 * through a supplied dump function.
 */
#include "ui/manager/model/LogViewModel.h"

#include "common/EventLoopWait.h"
#include "common/ScopedEnv.h"
#include "config/core/Logger.h"
#include "config/core/RingLog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class LogViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ring = ringlog_open(ringPath().toUtf8().constData());
        ASSERT_NE(ring, nullptr);
    }
    void TearDown() override { ringlog_close(ring); }

    QString ringPath() const { return dir.filePath("tunnel-log.bin"); }

    // Runs one fetch and waits for its callback. On timeout the expectation fails and an empty
    // list is returned, so the caller's own checks still run.
    QList<LogViewHelper::LogEntry> fetch(LogViewHelper& helper) {
        std::optional<QList<LogViewHelper::LogEntry>> got;
        helper.fetchLogEntriesSinceLastFetch([&](QList<LogViewHelper::LogEntry> entries) { got = entries; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return got.has_value(); }));
        return got.value_or(QList<LogViewHelper::LogEntry>{});
    }

    QTemporaryDir dir;
    RingLog* ring = nullptr;
};

QStringList messages(const QList<LogViewHelper::LogEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << e.message;
    return out;
}

TEST_F(LogViewTest, FirstFetchReadsEveryLineThenOnlyNewOnes) {
    for (int i = 0; i < 3000; ++i)
        ringlog_write_line(ring, "APP", "line " + std::to_string(i));
    auto helper = LogViewHelper::open(ringPath());
    ASSERT_TRUE(helper);
    const auto first = fetch(*helper);
    // 3000 lines were written but only 2048 come back, so the oldest ones were overwritten: 3000 −
    // 2048 = 952, the first line still present.
    ASSERT_EQ(first.size(), 2048);
    // Messages are formatted as "[TAG] text".
    EXPECT_EQ(first.front().message, "[APP] line 952");
    EXPECT_EQ(first.back().message, "[APP] line 2999");
    // A second fetch with nothing new returns an empty list, so the helper remembers where it
    // stopped.
    EXPECT_TRUE(fetch(*helper).isEmpty());
    ringlog_write_line(ring, "NE", "later");
    EXPECT_EQ(messages(fetch(*helper)), QStringList{"[NE] later"});
}

TEST_F(LogViewTest, NoHelperWithoutARingFile) {
    EXPECT_FALSE(LogViewHelper::open(dir.filePath("missing/tunnel-log.bin")));
}

TEST_F(LogViewTest, TimestampsInLocalTimeWithMilliseconds) {
    ScopedEnv zone("TZ", "UTC");
    // tzset makes the C library pick up the new TZ, so local time is UTC here.
    tzset();
    // The value is in nanoseconds. Its fraction .589999999 is shown as .589, cut rather than
    // rounded.
    EXPECT_EQ(LogViewHelper::timestampText(1'741'944'413'589'999'999ULL), "2025-03-14 09:26:53.589");
}

TEST_F(LogViewTest, ModelAppendsRowsAndFinishesTheFirstFetchEvenWhenEmpty) {
    LogViewModel model(LogViewHelper::open(ringPath()));
    QSignalSpy appended(&model, &LogViewModel::entriesAppended);
    QSignalSpy first(&model, &LogViewModel::firstFetchFinished);
    model.update();
    // update() starts the fetch in the background and returns with it still running.
    EXPECT_TRUE(model.isFetchingLogEntries());
    model.update(); // a second update while one fetch is under way does nothing
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isFetchingLogEntries(); }));
    EXPECT_EQ(first.count(), 1);
    // The first fetch found no rows: it still reports finishing, but appends nothing.
    EXPECT_EQ(appended.count(), 0);
    EXPECT_TRUE(model.hasFinishedFirstFetch());

    for (int i = 0; i < 10; ++i)
        ringlog_write_line(ring, "APP", "row " + std::to_string(i));
    model.update();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isFetchingLogEntries(); }));
    ASSERT_EQ(appended.count(), 1);
    // One signal covers all ten rows, with arguments 0 and 10.
    EXPECT_EQ(appended[0], (QList<QVariant>{0, 10}));
    EXPECT_EQ(first.count(), 1);

    // The row indexes are given out of order. The copy lists rows in row order.
    const QString copied = model.copyText({5, 2, 9});
    const QStringList lines = copied.split('\n');
    // Every row ends with '\n', so splitting three rows gives four pieces, the last one empty.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(" [APP] row 2"));
    EXPECT_TRUE(lines[1].endsWith(" [APP] row 5"));
    EXPECT_TRUE(lines[2].endsWith(" [APP] row 9"));
    EXPECT_EQ(lines[0], model.logEntries()[2].timestamp + " [APP] row 2");
    // An empty selection copies an empty string.
    EXPECT_EQ(model.copyText({}), "");
}

TEST_F(LogViewTest, ModelWithoutReaderNeverFetches) {
    LogViewModel model(nullptr);
    model.update();
    // Without a reader, update() marks a fetch as running that never completes, so the first fetch
    // never finishes.
    EXPECT_TRUE(model.isFetchingLogEntries());
    EXPECT_FALSE(model.hasFinishedFirstFetch());
}

TEST_F(LogViewTest, ModelGoneBeforeTheFetchEnds) {
    ringlog_write_line(ring, "APP", "x");
    auto model = std::make_unique<LogViewModel>(LogViewHelper::open(ringPath()));
    model->update();
    model.reset();
    // The read finishes and its completion finds nothing to deliver to.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(LogViewSave, ProposedNameAndOutcome) {
    // The proposed name takes the UTC time in compact form, with a trailing Z.
    EXPECT_EQ(LogViewModel::proposedSaveFileName(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC)),
              "tunnel-log-2025-03-14T092653Z.txt");

    QTemporaryDir dir;
    Logger logger("APP", dir.filePath("tunnel-log.bin").toStdString());
    logger.writeLine("saved line");
    std::optional<bool> saved;
    LogViewModel::saveLog(
        dir.filePath("out.txt"), [&](bool ok) { saved = ok; },
        [&](const std::string& path) { return logger.dumpToFile(path); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);

    saved.reset();
    // The target is the live ring file itself. saveLog reports false for it.
    LogViewModel::saveLog(
        dir.filePath("tunnel-log.bin"), [&](bool ok) { saved = ok; },
        [&](const std::string& path) { return logger.dumpToFile(path); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved); // never over the live ring
    EXPECT_EQ(LogViewModel::unableToWriteLogAlert().title, "Could not save the log");
}

} // namespace
