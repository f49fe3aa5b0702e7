/*
 * Runs an HTTPS server for tests that answers GET and POST on any path through one replaceable
 * handler and keeps a copy of every request it routes. The constructor builds the TLS server from
 * a leaf and its intermediates, installs a default JSON handler, registers one routing lambda for
 * both methods and starts listening, keeping the returned port. The routing lambda runs on the
 * server side: under one mutex it records the request and copies the current handler, then runs
 * the copy. This lets tests call setHandler, reply and requests from their own thread at any time.
 */
#include "panel/PanelTestServer.h"
#include "common/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <httplib.h>

QJsonObject PanelTestServer::Recorded::json() const {
    return QJsonDocument::fromJson(body).object();
}

PanelTestServer::PanelTestServer(const testcerts::TestChain& chain)
    : PanelTestServer(chain.leaf, {chain.intermediate}) {}

PanelTestServer::PanelTestServer(const testcerts::TestCertificate& leaf,
                                 const QList<testcerts::TestCertificate>& intermediates) {
    // The context callback captures its own copies of the certificates, so the caller's objects
    // need not outlive the server.
    m_server = std::make_unique<httplib::SSLServer>([leaf, intermediates](SSL_CTX& context) {
        return testcerts::configureServerContext(context, leaf, intermediates);
    });
    // Bounds how long stop() waits for connections a client left open.
    m_server->set_keep_alive_timeout(1);
    // A read time-out of one second and zero microseconds, so a connection that sends nothing is
    // not held open indefinitely.
    m_server->set_read_timeout(1, 0);
    m_handler = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true})", "application/json");
    };
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            Recorded recorded{
                request.method, request.target, request.path, {}, QByteArray::fromStdString(request.body)};
            for (const auto& header : request.headers)
                recorded.headers.insert(header);
            m_requests.append(recorded);
            // The handler is copied inside the lock and run after it, so a slow handler never
            // blocks recording, and a setHandler call made during a request only affects later
            // requests.
            handler = m_handler;
        }
        handler(request, response);
    };
    m_server->Get(".*", route);
    m_server->Post(".*", route);
    m_port = listenOnLoopback(*m_server, m_thread, "test server");
}

PanelTestServer::~PanelTestServer() {
    m_server->stop();
    m_thread.join();
}

void PanelTestServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void PanelTestServer::reply(int status, const QByteArray& body, const char* contentType) {
    // Body and type are copied into strings the lambda owns, because the caller's contentType
    // pointer need not outlive this call.
    const std::string content = body.toStdString();
    const std::string type = contentType;
    setHandler([status, content, type](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(content, type.c_str());
    });
}

QList<PanelTestServer::Recorded> PanelTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}
