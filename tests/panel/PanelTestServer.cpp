#include "panel/PanelTestServer.h"

#include <QJsonDocument>
#include <httplib.h>
#include <stdexcept>

QJsonObject PanelTestServer::Recorded::json() const {
    return QJsonDocument::fromJson(body).object();
}

PanelTestServer::PanelTestServer(const testcerts::TestChain& chain)
    : PanelTestServer(chain.leaf, {chain.intermediate}) {}

PanelTestServer::PanelTestServer(const testcerts::TestCertificate& leaf,
                                 const QList<testcerts::TestCertificate>& intermediates) {
    m_server = std::make_unique<httplib::SSLServer>([leaf, intermediates](SSL_CTX& context) {
        return testcerts::configureServerContext(context, leaf, intermediates);
    });
    // Bounds how long stop() waits for connections a client left open.
    m_server->set_keep_alive_timeout(1);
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
            handler = m_handler;
        }
        handler(request, response);
    };
    m_server->Get(".*", route);
    m_server->Post(".*", route);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing before the listen loop runs.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
