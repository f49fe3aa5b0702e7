/*
 * Reads the shared ring log in the background, feeds its new lines into the log window's model,
 * and saves the process log to a file. LogViewHelper owns the opened ring through a shared_ptr and
 * passes the background read only a weak_ptr. Once the helper is destroyed, the ring closes as
 * soon as no read still holds it, and any completion still pending is dropped. LogViewModel drives
 * fetches from a timer and lets only one run at a time through its fetching flag. It appends each
 * batch to its rows and reports the new rows with entriesAppended.
 */
#include "ui/manager/model/LogViewModel.h"

#include "config/core/FileManager.h"
#include "config/core/Logger.h"
#include "config/core/RingLog.h"
#include "platform/Strings.h"
#include "ui/manager/model/BackgroundWork.h"

#include <QFile>
#include <QPointer>
#include <algorithm>

// Owns the ring mapping and the read position; kRingLogAllLines asks the next read for every line.
// The destructor closes the mapping when its last shared owner goes.
struct LogViewHelper::Ring {
    RingLog* log = nullptr;
    std::uint32_t cursor = kRingLogAllLines;
    ~Ring() { ringlog_close(log); }
};

namespace {

struct FetchResult {
    QList<LogViewHelper::LogEntry> entries;
    std::uint32_t cursor = kRingLogAllLines;
};

// Callback for ringlog_read_from_cursor. context is the QList being filled, and a null line
// becomes an empty message.
void collectEntry(const char* line, std::uint64_t timeNs, void* context) {
    static_cast<QList<LogViewHelper::LogEntry>*>(context)->append(
        {LogViewHelper::timestampText(timeNs), line != nullptr ? QString::fromUtf8(line) : QString()});
}

} // namespace

// The ring is wrapped in shared ownership so it can outlive the helper while a background read is
// still using it.
std::unique_ptr<LogViewHelper> LogViewHelper::open(const QString& path) {
    RingLog* log = ringlog_open(QFile::encodeName(path).constData());
    if (log == nullptr)
        return nullptr;
    auto ring = std::make_shared<Ring>();
    ring->log = log;
    return std::unique_ptr<LogViewHelper>(new LogViewHelper(std::move(ring)));
}

std::unique_ptr<LogViewHelper> LogViewHelper::openAppGroupLog() {
    const auto folder = FileManager::appGroupFolderURL();
    if (!folder)
        return nullptr;
    return open(QFile::decodeName((*folder / "tunnel-log.bin").c_str()));
}

LogViewHelper::~LogViewHelper() = default;

void LogViewHelper::fetchLogEntriesSinceLastFetch(std::function<void(QList<LogEntry>)> completion) {
    // The reader holds the ring only while it reads; the mapping is closed with its last holder.
    const std::weak_ptr<Ring> weak = m_ring;
    // The cursor is copied here and written back only in the main-thread completion, so the
    // background read never touches the stored cursor.
    const std::uint32_t cursor = m_ring->cursor;
    runOffMainThread<std::optional<FetchResult>>(
        [weak, cursor]() -> std::optional<FetchResult> {
            // Locking inside the read keeps the ring open until the read ends, even if the helper
            // is destroyed meanwhile. An expired ring yields no result.
            const std::shared_ptr<Ring> ring = weak.lock();
            if (!ring)
                return std::nullopt;
            FetchResult result;
            result.cursor = cursor;
            result.entries = readLogEntries(ring->log, result.cursor);
            return result;
        },
        [weak, completion = std::move(completion)](std::optional<FetchResult> result) {
            // Checked again because the helper may have been destroyed while the read ran. Only
            // then does the cursor advance and the completion get the lines.
            const std::shared_ptr<Ring> ring = weak.lock();
            if (!ring || !result)
                return;
            ring->cursor = result->cursor;
            completion(std::move(result->entries));
        });
}

QList<LogViewHelper::LogEntry> LogViewHelper::readLogEntries(RingLog* log, std::uint32_t& cursor) {
    QList<LogEntry> entries;
    // The library returns the new position, which the caller stores for the next read.
    cursor = ringlog_read_from_cursor(log, cursor, &entries, collectEntry);
    return entries;
}

QString LogViewHelper::timestampText(std::uint64_t timeNs) {
    // Nanoseconds are truncated to milliseconds; for example, 1'500'999'999 ns becomes 1500 ms.
    const auto ms = static_cast<qint64>(timeNs / 1'000'000ULL);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

LogViewModel::LogViewModel(std::unique_ptr<LogViewHelper> helper, QObject* parent)
    : QObject(parent), m_helper(std::move(helper)) {
    connect(&m_timer, &QTimer::timeout, this, &LogViewModel::update);
}

void LogViewModel::startUpdating(std::chrono::milliseconds interval) {
    update();
    m_timer.start(interval);
}

void LogViewModel::stopUpdating() {
    m_timer.stop();
}

void LogViewModel::update() {
    // The flag stays set until the completion clears it, so timer ticks during a slow read are
    // skipped instead of starting overlapping fetches.
    if (m_isFetchingLogEntries)
        return;
    m_isFetchingLogEntries = true;
    if (!m_helper)
        return;
    m_helper->fetchLogEntriesSinceLastFetch(
        [self = QPointer<LogViewModel>(this)](QList<LogViewHelper::LogEntry> entries) {
            // The model may be destroyed before the read finishes, and QPointer turns that case
            // into a no-op.
            if (!self)
                return;
            if (!self->m_hasFinishedFirstFetch) {
                self->m_hasFinishedFirstFetch = true;
                emit self->firstFetchFinished();
            }
            if (!entries.isEmpty()) {
                // first is the row count before appending. With 10 rows and 3 new entries, the
                // signal reports (10, 3), meaning rows 10 to 12.
                const auto first = static_cast<int>(self->m_logEntries.size());
                self->m_logEntries.append(entries);
                emit self->entriesAppended(first, static_cast<int>(entries.size()));
            }
            // Cleared last, including after an empty batch, so the next tick can fetch again.
            self->m_isFetchingLogEntries = false;
        });
}

QString LogViewModel::copyText(QList<int> selectedRows) const {
    // Sorting makes the output follow row order whatever order the selection arrived in.
    // Out-of-range rows are skipped, and a repeated row is copied each time it appears.
    std::sort(selectedRows.begin(), selectedRows.end());
    QString text;
    for (const int row : selectedRows) {
        if (row < 0 || row >= m_logEntries.size())
            continue;
        const LogViewHelper::LogEntry& entry = m_logEntries.at(row);
        text += entry.timestamp + u' ' + entry.message + u'\n';
    }
    return text;
}

QString LogViewModel::proposedSaveFileName(const QDateTime& now) {
    // Uses UTC, and the time has no separators, so the name contains no colons.
    return QStringLiteral("tunnel-log-") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'")) +
           QStringLiteral(".txt");
}

AlertText LogViewModel::unableToWriteLogAlert() {
    return AlertText{platform::localizedString(QStringLiteral("alertUnableToWriteLogTitle")),
                     platform::localizedString(QStringLiteral("alertUnableToWriteLogMessage"))};
}

void LogViewModel::saveLog(const QString& path, std::function<void(bool)> completion,
                           std::function<bool(const std::string&)> dump) {
    // Without a dump function, the global Logger writes the file, and a missing global logger
    // counts as a failure.
    if (!dump) {
        dump = [](const std::string& target) {
            Logger* logger = Logger::global();
            return logger != nullptr && logger->dumpToFile(target);
        };
    }
    // The path is encoded on the main thread, and only the resulting std::string is captured for
    // the background work.
    const std::string target = QFile::encodeName(path).toStdString();
    runOffMainThread<bool>([dump = std::move(dump), target] { return dump(target); }, std::move(completion));
}
