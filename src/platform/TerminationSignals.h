#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, the terminal closing) into a Qt
// signal emitted from the event loop, so the program can end through its ordinary quit. The
// handler only writes one byte to a pipe. One instance at a time; destroying it puts the previous
// handlers back.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up.
    bool isWatching() const { return m_watching; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    bool m_watching = false;
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
