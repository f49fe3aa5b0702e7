#pragma once

#include "common/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

// A loopback HTTPS speed-test server on 127.0.0.1 in its own threads: "/__down?bytes=N" answers
// N bytes streamed as they are sent, "/__up" reads and drops the body. Each request's answer
// comes from a plan the test can script, and every request is recorded.
class SpeedTestServer {
public:
    struct Recorded {
        std::string method;
        std::string target; // path and query as sent
        std::string path;
        std::multimap<std::string, std::string> headers;
        long long bodyBytes = 0; // upload bytes read
        bool hasHeader(const std::string& name) const;
        std::string header(const std::string& name) const;
    };
    // How to answer one request.
    struct Plan {
        int status = 200;
        long long bytes = -1; // body bytes of a 200 download; -1 for what the query asks
        bool stall = false;   // hold the request without answering until the server goes
        std::string ray = "8f1e2d3c4b5a6978-TLL";
        std::string location; // sent with the status when not empty
    };
    // Chooses the plan for a request: its path and its index among the requests to that path.
    using Planner = std::function<Plan(const std::string& target, int index)>;

    explicit SpeedTestServer(const testcerts::TestChain& chain);
    ~SpeedTestServer();
    SpeedTestServer(const SpeedTestServer&) = delete;
    SpeedTestServer& operator=(const SpeedTestServer&) = delete;

    int port() const { return m_port; }
    QByteArray baseURL() const;
    void setPlanner(Planner planner);
    // Holds every upload whose body is larger than `bytes` as a stalled plan would, whatever the
    // planner says: each upload stream's first body is taken whole and its next, doubled one held.
    void holdUploadsLargerThan(long long bytes);
    QList<Recorded> requests() const;
    int countOf(const std::string& target) const;
    // Download bodies whose sending stopped because the client went away.
    int brokenDownloads() const;
    // Upload bodies read to the end.
    long long uploadedBytes() const;

private:
    Plan planFor(const std::string& target);
    long long holdUploadsOver() const;
    void hold();

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_closing = false;
    Planner m_planner;
    long long m_holdUploadsOver = -1;
    std::map<std::string, int> m_counts;
    QList<Recorded> m_requests;
    int m_brokenDownloads = 0;
    long long m_uploadedBytes = 0;
};
