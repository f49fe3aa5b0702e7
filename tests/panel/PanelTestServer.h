#pragma once

#include "common/TestCertificates.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

// A loopback HTTPS server on 127.0.0.1 in its own thread, presenting a generated chain and
// recording every request it answers.
class PanelTestServer {
public:
    struct Recorded {
        std::string method;
        std::string target; // as sent, percent-encoding kept
        std::string path;
        std::multimap<std::string, std::string> headers;
        QByteArray body;
        QJsonObject json() const;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    PanelTestServer(const testcerts::TestCertificate& leaf,
                    const QList<testcerts::TestCertificate>& intermediates);
    explicit PanelTestServer(const testcerts::TestChain& chain);
    ~PanelTestServer();
    PanelTestServer(const PanelTestServer&) = delete;
    PanelTestServer& operator=(const PanelTestServer&) = delete;

    int port() const { return m_port; }
    // Answers every later request; the default answers 200 with {"ok":true}.
    void setHandler(Handler handler);
    // Shorthand: every request gets this status and body.
    void reply(int status, const QByteArray& body, const char* contentType = "application/json");
    QList<Recorded> requests() const;

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<Recorded> m_requests;
};
