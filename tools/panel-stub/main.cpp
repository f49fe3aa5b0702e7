// A local HTTPS stand-in for the account panel and the release-notes feed, for development runs.
// It listens on 127.0.0.1 only; see README.md for the demo account and the run script's use.

#include "StubAccount.h"
#include "StubBurst.h"
#include "StubKeptServers.h"
#include "StubPorts.h"
#include "StubServers.h"
#include "StubTls.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// Written whole or not at all, so that a reader never sees half a line.
bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

std::string defaultStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/vektamor/panel-stub";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/vektamor/panel-stub";
    return {};
}

// cpp-httplib's default lets a second process bind the same port beside this one and take half of
// its connections: address reuse only (a port left in TIME_WAIT by the last run), no sharing.
void reuseAddressOnly(socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Reads the check file, or nothing when it is missing or unreadable.
std::optional<std::string> readCheckFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One stub per state folder: the check file names one stub's check, and the sessions file is one
// stub's. The lock is held on an open file for as long as the process lives, so a stub that was
// killed leaves nothing that keeps the next one out. Gives the descriptor, left open until the
// process ends, or -1 with `heldElsewhere` set when another stub holds the lock, else the reason.
int lockStateFolder(const std::filesystem::path& stateFolder, bool& heldElsewhere, std::string& reason) {
    heldElsewhere = false;
    std::error_code error;
    std::filesystem::create_directories(stateFolder, error);
    if (error) {
        reason = error.message();
        return -1;
    }
    const std::filesystem::path lockFile = stateFolder / "stub.lock";
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere = errno == EWOULDBLOCK;
        reason = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int usage() {
    std::fprintf(stderr, "usage: vektamor-panel-stub [--state DIR] [--port N] [--maintenance] [--print-pin] "
                         "[--burst N]\n");
    return 2;
}

void send(httplib::Response& response, int status, const QJsonObject& body) {
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string stateFolder = defaultStateFolder();
    int port = 8443;
    bool printPin = false;
    bool maintenance = false;
    std::optional<StubBurst> burst;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--state" && i + 1 < argc) {
            stateFolder = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // 0 takes a fresh port (bindFreshPort); the banner below names the one taken.
            if (*end != '\0' || value < 0 || value > 65535)
                return usage();
            port = static_cast<int>(value);
        } else if (arg == "--print-pin") {
            printPin = true;
        } else if (arg == "--maintenance") {
            maintenance = true;
        } else if (arg == "--burst" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 6)
                return usage();
            burst.emplace(static_cast<std::size_t>(value));
        } else {
            return usage();
        }
    }
    if (stateFolder.empty())
        return usage();

    // Before anything is written: a second stub on the folder changes none of the first one's files.
    // The pin alone may be read beside a running stub.
    if (!printPin) {
        bool heldElsewhere = false;
        std::string reason;
        if (lockStateFolder(stateFolder, heldElsewhere, reason) < 0) {
            if (heldElsewhere)
                std::fprintf(stderr,
                             "panel-stub: the state folder %s is in use by another panel stub; nothing "
                             "started\n",
                             stateFolder.c_str());
            else
                std::fprintf(stderr, "panel-stub: cannot lock the state folder %s: %s\n", stateFolder.c_str(),
                             reason.c_str());
            return 1;
        }
    }

    std::string error;
    const std::optional<StubTlsFiles> tls = ensureStubTls(stateFolder, error);
    if (!tls) {
        std::fprintf(stderr, "panel-stub: %s\n", error.c_str());
        return 1;
    }
    if (printPin) {
        std::printf("%s\n", tls->pin.c_str());
        return 0;
    }

    // A stop may come as soon as the port answers, before the servers listen: the stop signals are
    // held for one thread that stops the servers once they run (every thread started from here on
    // inherits the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::SSLServer server(tls->serverChain.c_str(), tls->serverKey.c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "panel-stub: could not load the TLS files in %s\n", stateFolder.c_str());
        return 1;
    }
    // The panel's port first: a stub that cannot have it starts nothing and touches no file of the
    // stub that serves there.
    server.set_socket_options(reuseAddressOnly);
    if (port == 0) {
        // Fresh, as the servers' ports are: whoever asked for a free port (the tests do) starts the
        // next run on the port this one names, and should find it free again.
        port = bindFreshPort([&server](int wanted) {
            if (wanted == 0)
                return std::max(server.bind_to_any_port("127.0.0.1"), 0);
            return server.bind_to_port("127.0.0.1", wanted) ? wanted : 0;
        });
        if (port <= 0) {
            std::fprintf(stderr, "panel-stub: cannot listen on a free loopback port\n");
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        const int error = errno;
        if (error == EADDRINUSE)
            std::fprintf(stderr,
                         "panel-stub: port %d on 127.0.0.1 is already in use (is another panel stub "
                         "running?); nothing started\n",
                         port);
        else
            std::fprintf(stderr, "panel-stub: cannot listen on 127.0.0.1:%d: %s\n", port,
                         std::strerror(error));
        return 1;
    }

    // The servers answer on the ports the last run's answered on, holding the same keys, so that a
    // tunnel made against that run still reaches its server, as with a panel whose servers stay put.
    const std::filesystem::path serversFile = std::filesystem::path(stateFolder) / "servers.json";
    std::string serversProblem;
    const std::optional<std::vector<KeptServer>> kept = readKeptServers(serversFile, serversProblem);
    if (!kept)
        std::fprintf(stderr, "panel-stub: %s; the servers take fresh ports and keys\n",
                     serversProblem.c_str());
    const std::vector<std::pair<std::string, QString>> listed = StubAccount::listedServers();
    std::vector<KeptServer> places;
    std::vector<int> wanted;
    const std::vector<KeptServer> noServers;
    const std::vector<KeptServer>& keptServers = kept ? *kept : noServers;
    for (const auto& [id, name] : listed) {
        const KeptServer* found = nullptr;
        for (const KeptServer& server : keptServers) {
            if (server.id == id)
                found = &server;
        }
        if (kept && !found)
            std::fprintf(stderr, "panel-stub: server %s is not in %s; it takes a fresh port and key\n",
                         name.toUtf8().constData(), serversFile.c_str());
        places.push_back(found ? *found : KeptServer{id, 0, PrivateKey()});
        wanted.push_back(places.back().port);
    }
    StubServers servers(wanted);
    if (servers.ports().empty()) {
        std::fprintf(stderr, "panel-stub: cannot open the servers' loopback ports\n");
        return 1;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        const int port = servers.ports()[i];
        if (places[i].port != 0 && places[i].port != port)
            std::fprintf(stderr,
                         "panel-stub: server %s: port %d on 127.0.0.1 is taken; it answers on port %d "
                         "now, and keeps it for the next run\n",
                         listed[i].second.toUtf8().constData(), places[i].port, port);
        places[i].port = port;
    }
    if (!kept || places != *kept) {
        if (const std::error_code saveError = writeKeptServers(serversFile, places))
            std::fprintf(stderr, "panel-stub: cannot save the servers in %s: %s\n", serversFile.c_str(),
                         saveError.message().c_str());
    }
    servers.start();

    StubAccount account(places);
    // The sessions it issued, so that a device signed in with one run stays signed in with the next.
    if (std::string problem;
        !account.keepSessionsIn(std::filesystem::path(stateFolder) / "sessions.json", problem))
        std::fprintf(stderr, "panel-stub: %s; starting with no sessions\n", problem.c_str());
    if (maintenance)
        account.setMaintenance(true, QStringLiteral("Scheduled maintenance: back in a few minutes."));

    // Short keep-alive so a stop does not wait long for idle client connections.
    server.set_keep_alive_timeout(2);
    // Request lines only: bodies carry passwords and tokens.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.path.c_str(), response.status);
    });
    if (burst) {
        // Before any route, so that every request of the burst waits, whatever it asks for.
        server.set_pre_routing_handler([&burst](const httplib::Request&, httplib::Response& response) {
            if (burst->pass())
                response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    server.Post(R"(/api/client/.*)", [&account](const httplib::Request& request,
                                                httplib::Response& response) {
        QJsonParseError parseError{};
        const QJsonDocument body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &parseError);
        if (parseError.error != QJsonParseError::NoError || !body.isObject()) {
            response.status = 400;
            response.set_content("<html><body>Bad request</body></html>", "text/html");
            return;
        }
        const StubAccount::Reply reply = account.handle(QString::fromStdString(request.path), body.object());
        send(response, reply.status, reply.body);
    });
    server.Get("/downloads/client-release-notes.json",
               [&account](const httplib::Request&, httplib::Response& response) {
                   send(response, 200, account.releaseNotes());
               });
    // Development switch, for the signed-in demo session only.
    server.Post("/stub/maintenance",
                [&account](const httplib::Request& request, httplib::Response& response) {
                    const StubAccount::Reply reply = account.switchMaintenance(
                        QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
                    send(response, reply.status, reply.body);
                });

    // The connectivity check on a listener of its own, so that a panel that fails and a network
    // that fails look different: 204 No Content to every GET and HEAD.
    httplib::SSLServer check(tls->serverChain.c_str(), tls->serverKey.c_str());
    check.set_socket_options(reuseAddressOnly);
    check.set_keep_alive_timeout(2);
    check.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    const int checkPort = check.bind_to_any_port("127.0.0.1");
    if (checkPort <= 0) {
        std::fprintf(stderr, "panel-stub: cannot open the connectivity check's port\n");
        return 1;
    }

    // The URL of the connectivity check that stub builds of the application use, written once this
    // stub holds the panel's port (replacing what a stub that ended without a stop left).
    const std::filesystem::path checkFile = std::filesystem::path(stateFolder) / "connectivity-check.txt";
    const std::string checkUrl = "https://127.0.0.1:" + std::to_string(checkPort) + "/generate_204";
    const std::string checkText = checkUrl + "\n";
    if (!writeAtomically(checkFile, checkText)) {
        std::fprintf(stderr, "panel-stub: cannot write %s\n", checkFile.c_str());
        return 1;
    }
    std::atomic<bool> listenEnded{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // A server that does not run yet ignores a stop: ask again until the panel's has ended.
        while (!listenEnded.load()) {
            if (burst)
                burst->open();
            check.stop();
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::atomic<bool> checkEnded{false};
    std::thread checkThread([&check, &checkEnded] {
        check.listen_after_bind();
        checkEnded = true;
    });
    for (const auto& [name, endpoint] : account.serverEndpoints())
        std::fprintf(stderr, "panel-stub: server %s at %s (TCP probes, UDP tunnel)\n",
                     name.toUtf8().constData(), endpoint.toUtf8().constData());
    std::fprintf(stderr, "panel-stub: connectivity check %s\n", checkUrl.c_str());
    std::fprintf(stderr, "panel-stub: https://localhost:%d (state %s)\n", port, stateFolder.c_str());
    const bool served = server.listen_after_bind();
    listenEnded = true;
    pthread_kill(stopper.native_handle(), SIGTERM); // no stop came: end the waiting thread
    stopper.join();
    while (!checkEnded.load()) {
        check.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    checkThread.join();
    // Gone with the stub, so that an application never finds a stale port; but a file that names
    // another stub's check is that stub's.
    if (readCheckFile(checkFile) == checkText) {
        std::error_code removeError;
        std::filesystem::remove(checkFile, removeError);
    }
    return served ? 0 : 1;
}
