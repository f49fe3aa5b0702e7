/*
 * Runs a loopback HTTPS test server whose handlers record each request, then ask the scripted
 * planner how to answer it. Downloads stream the planned or queried number of bytes, and uploads
 * read and count their body. A stalled plan parks its handler thread in hold() until the
 * destructor sets m_closing and wakes every waiter. One mutex guards the planner, the per-target
 * counters, the request log and the totals. The tests read these through the accessors while
 * handlers run on pool threads.
 */
#include "app/SpeedTestServer.h"
#include "common/LoopbackHttpServer.h"

#include <httplib.h>
#include <strings.h>
#include <vector>

// A linear scan is used because HTTP header names compare case-insensitively, while the multimap
// orders keys case-sensitively, so find() could miss "content-length" stored as "Content-Length".
bool SpeedTestServer::Recorded::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

// Returns the first match in multimap order. An absent header and one sent empty both give an
// empty string, so use hasHeader to tell them apart.
std::string SpeedTestServer::Recorded::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

SpeedTestServer::SpeedTestServer(const testcerts::TestChain& chain) {
    m_server = std::make_unique<httplib::SSLServer>(
        [chain](SSL_CTX& context) { return testcerts::configureServerContext(context, chain); });
    // The server never closes a connection on its own during a run: a connection it closed for
    // being idle (or after a few requests) could meet the client's next request on the way, which
    // then fails and ends that stream early, so a run would make fewer requests than a test waits
    // for. The runs' clients close their connections when they end. A client that is slow to send
    // or to read, as on a busy machine, is waited for as long as a hang takes to show.
    m_server->set_keep_alive_timeout(10);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_read_timeout(60, 0);
    m_server->set_write_timeout(60, 0);
    // Held requests keep their threads; enough for every request a stalled run makes.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(40); };
    // By default each request gets a default Plan: status 200, the size from the query, no stall.
    m_planner = [](const std::string&, int) { return Plan{}; };

    // The headers are copied before the lock is taken, so the lock covers only the append;
    // bodyBytes is 0 unless the caller counted a body.
    auto record = [this](const httplib::Request& request, long long bodyBytes) {
        Recorded recorded{request.method, request.target, request.path, {}, bodyBytes};
        for (const auto& header : request.headers)
            recorded.headers.insert(header);
        std::lock_guard lock(m_mutex);
        m_requests.append(recorded);
    };
    // Location and cf-ray are added only when the plan has them, so a planner can send a 302 with
    // a Location and no ray.
    auto answer = [](const Plan& plan, httplib::Response& response) {
        response.status = plan.status;
        if (!plan.ray.empty())
            response.set_header("cf-ray", plan.ray);
        if (!plan.location.empty())
            response.set_header("Location", plan.location);
        // A client that kept cookies would send this back.
        response.set_header("Set-Cookie", "speedtest=seen; Path=/");
    };

    m_server->Get(
        "/__down", [this, record, answer](const httplib::Request& request, httplib::Response& response) {
            // Recorded before planning, so a stalled download already shows in requests() and
            // countOf() while it is held.
            record(request, 0);
            // The index counts by full target, query included: "/__down?bytes=10" and
            // "/__down?bytes=20" each start at index 0.
            const Plan plan = planFor(request.target);
            if (plan.stall)
                hold();
            answer(plan, response);
            // Any non-200 plan ends here with no body, so a redirect or error carries only its
            // status and headers.
            if (plan.status != 200)
                return;
            long long bytes = plan.bytes;
            // A planned size of -1 defers to the query: "/__down?bytes=1000" gives 1000, and a
            // target with no bytes parameter gives 0.
            if (bytes < 0)
                bytes = request.has_param("bytes") ? std::stoll(request.get_param_value("bytes")) : 0;
            if (bytes == 0) {
                response.set_content("", "application/octet-stream");
                return;
            }
            // The provider gets the bytes still to send as length and writes at most one 64 KiB
            // block per call. For 100000 bytes that is 65536, then 34464.
            response.set_content_provider(static_cast<size_t>(bytes), "application/octet-stream",
                                          [this](size_t, size_t length, httplib::DataSink& sink) {
                                              static const std::vector<char> block(64 * 1024, 'v');
                                              // A failed write means the client is gone; returning
                                              // false stops the stream, and the break is counted
                                              // for brokenDownloads().
                                              if (!sink.write(block.data(), std::min(length, block.size()))) {
                                                  std::lock_guard lock(m_mutex);
                                                  ++m_brokenDownloads;
                                                  return false;
                                              }
                                              return true;
                                          });
        });
    m_server->Post("/__up",
                   [this, record, answer](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
                       Plan plan = planFor(request.target);
                       // A negative limit turns this rule off. With a limit of 1000000, a
                       // Content-Length of 2000000 is held and one of exactly 1000000 is not. An
                       // upload without Content-Length is never held by this rule.
                       if (const long long over = holdUploadsOver(); over >= 0) {
                           const std::string length = request.get_header_value("Content-Length");
                           plan.stall = plan.stall || (!length.empty() && std::stoll(length) > over);
                       }
                       // A stalled upload is logged with 0 body bytes and its body is never read;
                       // it gets the plan's answer only after the server starts closing.
                       if (plan.stall) {
                           record(request, 0);
                           hold();
                           answer(plan, response);
                           return;
                       }
                       long long bytes = 0;
                       // The body is drained chunk by chunk and thrown away, keeping only the
                       // count; returning true asks for the next chunk.
                       reader([&bytes](const char*, size_t length) {
                           bytes += static_cast<long long>(length);
                           return true;
                       });
                       // Logged after the read, so bodyBytes and the uploadedBytes total give the
                       // bytes actually received.
                       record(request, bytes);
                       {
                           std::lock_guard lock(m_mutex);
                           m_uploadedBytes += bytes;
                       }
                       answer(plan, response);
                   });
    // Anything else (a followed redirect would land here) is recorded and refused.
    m_server->Get(".*", [record](const httplib::Request& request, httplib::Response& response) {
        record(request, 0);
        response.status = 404;
    });

    // The port the listener got is what port() and baseURL() report.
    m_port = listenOnLoopback(*m_server, m_thread, "speed-test server");
}

// Releasing held handlers before stop() and join() lets them return, so the server thread is not
// left waiting on threads parked in hold().
SpeedTestServer::~SpeedTestServer() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

QByteArray SpeedTestServer::baseURL() const {
    // Uses the numeric loopback address, not a host name, so the client never resolves a name.
    return "https://127.0.0.1:" + QByteArray::number(m_port);
}

void SpeedTestServer::holdUploadsLargerThan(long long bytes) {
    std::lock_guard lock(m_mutex);
    m_holdUploadsOver = bytes;
}

long long SpeedTestServer::holdUploadsOver() const {
    std::lock_guard lock(m_mutex);
    return m_holdUploadsOver;
}

void SpeedTestServer::setPlanner(Planner planner) {
    std::lock_guard lock(m_mutex);
    m_planner = std::move(planner);
}

// The planner is copied under the lock and called outside it. A planner may therefore call
// requests() or countOf(), which take the same non-recursive mutex. The post-increment makes the
// first request to a target index 0.
SpeedTestServer::Plan SpeedTestServer::planFor(const std::string& target) {
    Planner planner;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        planner = m_planner;
        index = m_counts[target]++;
    }
    return planner(target, index);
}

void SpeedTestServer::hold() {
    std::unique_lock lock(m_mutex);
    // Only the destructor sets m_closing, so a held request waits until the server is destroyed;
    // the predicate covers spurious wakeups.
    m_released.wait(lock, [this] { return m_closing; });
}

QList<SpeedTestServer::Recorded> SpeedTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Matches the whole target, query included, so "/__down" does not count "/__down?bytes=5".
int SpeedTestServer::countOf(const std::string& target) const {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Recorded& recorded : m_requests)
        count += recorded.target == target ? 1 : 0;
    return count;
}

int SpeedTestServer::brokenDownloads() const {
    std::lock_guard lock(m_mutex);
    return m_brokenDownloads;
}

long long SpeedTestServer::uploadedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_uploadedBytes;
}
