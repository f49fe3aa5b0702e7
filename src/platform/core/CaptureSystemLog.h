/*
 * Test sink that records each system-log line and installs itself as the system log while it
 * lives. Construction calls setSystemLog(this) and destruction setSystemLog(nullptr), not any sink
 * set before, so it is neither copied nor assigned. One mutex guards the entries, so writes from
 * several threads and the readers can run together.
 */
#pragma once

#include "platform/core/SystemLog.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Test sink: records every system-log line and installs itself for its lifetime.
class CaptureSystemLog final : public SystemLog {
public:
    struct Entry {
        LogLevel level;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    CaptureSystemLog() { setSystemLog(this); }
    ~CaptureSystemLog() override { setSystemLog(nullptr); }
    CaptureSystemLog(const CaptureSystemLog&) = delete;
    CaptureSystemLog& operator=(const CaptureSystemLog&) = delete;

    void write(LogLevel level, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        // The message is copied, since the view may not outlive the call.
        m_entries.push_back({level, std::string(message)});
    }

    // Returns a copy taken under the lock, so the caller can inspect it while other threads keep
    // writing.
    std::vector<Entry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    // Whether a recorded line holds `text`, at `level` when one is given.
    bool contains(std::string_view text, std::optional<LogLevel> level = std::nullopt) const {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return (!level || entry.level == *level) && entry.message.find(text) != std::string::npos;
        });
    }

    // Lets a test discard lines logged during setup before checking what follows.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace platform
