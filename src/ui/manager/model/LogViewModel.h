#pragma once

#include "tunnel/TunnelErrors.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct RingLog;

// Reads the shared ring log for the log window, a fetch at a time.
class LogViewHelper {
public:
    struct LogEntry {
        QString timestamp;
        QString message;
        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };

    // Nothing when the ring log cannot be opened.
    static std::unique_ptr<LogViewHelper> open(const QString& path);
    // The ring log "tunnel-log.bin" in the application-group folder.
    static std::unique_ptr<LogViewHelper> openAppGroupLog();
    ~LogViewHelper();
    LogViewHelper(const LogViewHelper&) = delete;
    LogViewHelper& operator=(const LogViewHelper&) = delete;

    // The lines added since the previous fetch (every line the first time), oldest first. Read off
    // the main thread; the completion runs on the main thread, and not at all once the helper is gone.
    void fetchLogEntriesSinceLastFetch(std::function<void(QList<LogEntry>)> completion);

    // A line's time in local time with milliseconds: "2025-03-14 09:26:53.589".
    static QString timestampText(std::uint64_t timeNs);
    // The entries after `cursor` (kRingLogAllLines: all), read on the calling thread; moves the cursor.
    static QList<LogEntry> readLogEntries(RingLog* log, std::uint32_t& cursor);

private:
    struct Ring;
    explicit LogViewHelper(std::shared_ptr<Ring> ring) : m_ring(std::move(ring)) {}
    std::shared_ptr<Ring> m_ring;
};

// The log window's rows and their refresh: at most one fetch under way, one update per second.
class LogViewModel : public QObject {
    Q_OBJECT
public:
    explicit LogViewModel(std::unique_ptr<LogViewHelper> helper, QObject* parent = nullptr);

    const QList<LogViewHelper::LogEntry>& logEntries() const { return m_logEntries; }
    bool isFetchingLogEntries() const { return m_isFetchingLogEntries; }
    bool hasFinishedFirstFetch() const { return m_hasFinishedFirstFetch; }

    // One update now, then one every `interval` until stopUpdating.
    void startUpdating(std::chrono::milliseconds interval = std::chrono::seconds(1));
    void stopUpdating();
    // Without a log reader the fetch flag stays set and nothing is ever fetched.
    void update();

    // The rows' lines in ascending row order: time stamp, a space, message and a line feed.
    QString copyText(QList<int> selectedRows) const;

    // "tunnel-log-2025-03-14T092653Z.txt".
    static QString proposedSaveFileName(const QDateTime& now);
    static AlertText unableToWriteLogAlert();
    // Writes the process-wide log (or what `dump` writes) to `path` off the main thread; the
    // completion gets the outcome on the main thread.
    static void saveLog(const QString& path, std::function<void(bool saved)> completion,
                        std::function<bool(const std::string& path)> dump = {});

signals:
    void entriesAppended(int first, int count);
    void firstFetchFinished();

private:
    std::unique_ptr<LogViewHelper> m_helper;
    QList<LogViewHelper::LogEntry> m_logEntries;
    bool m_isFetchingLogEntries = false;
    bool m_hasFinishedFirstFetch = false;
    QTimer m_timer;
};
