/*
 * Sends log messages to syslog, or to a sink installed with setSystemLog. The pointer is stored
 * with release and loaded with acquire, so a reader sees a fully built sink. The sink is not
 * owned, so whoever installs it keeps it alive while calls may reach it.
 */
#include "platform/core/SystemLog.h"

#include <atomic>
#include <string>
#include <syslog.h>

namespace platform {

namespace {

class SyslogSystemLog final : public SystemLog {
public:
    void write(LogLevel level, std::string_view message) override {
        // The message is never the format: it may hold '%' from outside input.
        const std::string text(message);
        syslog(priority(level), "%s", text.c_str());
    }

private:
    static int priority(LogLevel level) {
        switch (level) {
        case LogLevel::error:
            return LOG_ERR;
        case LogLevel::info:
            return LOG_INFO;
        case LogLevel::debug:
            return LOG_DEBUG;
        }
        // A level outside the enum is logged as LOG_INFO.
        return LOG_INFO;
    }
};

SyslogSystemLog& syslogSink() {
    static SyslogSystemLog sink;
    return sink;
}

std::atomic<SystemLog*> g_sink{nullptr};

} // namespace

SystemLog& systemLog() {
    SystemLog* sink = g_sink.load(std::memory_order_acquire);
    return sink != nullptr ? *sink : syslogSink();
}

void setSystemLog(SystemLog* sink) {
    g_sink.store(sink, std::memory_order_release);
}

} // namespace platform
