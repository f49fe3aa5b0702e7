#pragma once

#include "app/SpeedTestMath.h"
#include "app/TaskHandle.h"

#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace platform {
class Clock;
}

namespace speedtest {

// The setting that names the test server, and the server used when none is stored.
inline constexpr char baseURLKey[] = "VektamorSpeedTestBaseURL";
inline constexpr char defaultBaseURL[] = "https://speed.cloudflare.com";

// The stored test server when it is a usable URL text, else the default.
QUrl baseURL();
// An https origin: a host, no user information, query or fragment.
bool isUsableBaseURL(const QUrl& url);

} // namespace speedtest

class SpeedRun;

// Measures the connection against one HTTPS speed-test server: eight latency requests one after
// another, then four download streams and four upload streams, each phase for a set time.
// Requests keep no cookies, use no cache, follow no redirect and accept no TLS error. Bodies are
// counted as they arrive and dropped; upload bodies are made as they are sent.
//
// One run at a time in the process: a run asked for while another (of any engine) is under way is
// refused, as two tests side by side would share the link and both measure half of it. Stopping
// the run's token or destroying the engine aborts every request of the run at once. Engines live
// on the main thread.
class VektamorSpeedTest : public QObject {
    Q_OBJECT
public:
    enum class Phase { latency, download, upload, finished };
    Q_ENUM(Phase)

    struct Options {
        // Empty: the setting (speedtest::baseURL()).
        QUrl baseURL;
        // Trust and protocol for the server's certificate; the system's trust when absent. Peer
        // verification is always on.
        std::optional<QSslConfiguration> tls;
        // Times the requests and the phases; the system clock when null. Must outlive every run.
        platform::Clock* clock = nullptr;
    };

    explicit VektamorSpeedTest(QObject* parent = nullptr);
    explicit VektamorSpeedTest(Options options, QObject* parent = nullptr);
    ~VektamorSpeedTest() override;

    // One run whose download and upload phases last `seconds` each. Failures show in the result.
    // Nothing when the run was stopped (through `stop` or by destroying the engine) or refused
    // because a run is already under way.
    QCoro::Task<std::optional<VektamorSpeedResult>> run(double seconds, std::stop_token stop = {});
    // The same run as a task of its own, for a screen: `done` gets what run() gives. Cancelling
    // the task stops the run; an engine destroyed before the task's turn runs nothing and calls
    // nothing.
    TaskPointer start(double seconds, std::function<void(std::optional<VektamorSpeedResult>)> done);
    bool isRunning() const { return m_active != nullptr; }
    // True while any engine's run is under way.
    static bool isAnyRunning();

signals:
    void phaseStarted(VektamorSpeedTest::Phase phase);

private:
    Options m_options;
    std::shared_ptr<SpeedRun> m_active;
};
