#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// Testing aid: the first `size` requests wait for one another and are answered together, each
// answer closing its connection, as a busy panel may answer a burst. Requests after the burst, and
// every request once the gate is opened (when the stub stops), pass at once.
class StubBurst {
public:
    explicit StubBurst(std::size_t size) : m_size(size) {}

    // Called at the start of each request on the server's thread; true when the request was one of
    // the burst, whose answer must then close its connection.
    bool pass() {
        std::unique_lock lock(m_mutex);
        if (m_arrived >= m_size)
            return false;
        if (++m_arrived == m_size)
            m_ready.notify_all();
        m_ready.wait(lock, [this] { return m_open || m_arrived >= m_size; });
        return true;
    }

    // Lets every waiting request go, so that the server can stop.
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    const std::size_t m_size;
    std::size_t m_arrived = 0;
    bool m_open = false;
};
