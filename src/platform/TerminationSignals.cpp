/*
 * Carries termination signals from the asynchronous handler into the Qt event loop through a
 * nonblocking socket pair. The constructor installs onSignal for the three signals, keeps the
 * earlier handlers in g_previous and publishes the write end in g_writeFd. A QSocketNotifier on
 * the read end calls readSignals, which emits terminationRequested once per byte.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
std::atomic<int> g_writeFd{-1};
std::array<struct sigaction, kSignals.size()> g_previous{};

void onSignal(int number) {
    // write may change errno, and the interrupted code could be reading it, so it is put back.
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // Nothing to do when the pipe is full: a termination is already waiting to be read.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (g_writeFd.load() >= 0)
        return;
    // Nonblocking on both ends: the handler's write never stalls, and readSignals' loop ends at
    // the first empty read.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    g_writeFd.store(m_fds[0]);
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_watching = true;
    // sigaction runs first in the expression, so every signal is still tried after one fails; any
    // failure leaves m_watching false.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        m_watching = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0 && m_watching;
}

TerminationSignals::~TerminationSignals() {
    // An instance that found another one active never set m_fds, so it has nothing to undo.
    if (m_fds[0] < 0)
        return;
    // Handlers are restored before the pipe closes, so no signal writes to a closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeFd.store(-1);
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationSignals::readSignals() {
    unsigned char byte = 0;
    // Signals that arrive before the loop runs are all delivered: two Ctrl+C give two emissions
    // with 2.
    while (::read(m_fds[1], &byte, 1) == 1)
        emit terminationRequested(static_cast<int>(byte));
}

} // namespace platform
