#pragma once

#include <string_view>

namespace platform {

enum class LogLevel { error, info, debug };

// The system log. The process-wide sink defaults to syslog(3); tests install a capture.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void write(LogLevel level, std::string_view message) = 0;
};

SystemLog& systemLog();
// Installs `sink` as the process-wide system log (not owned); nullptr restores syslog.
void setSystemLog(SystemLog* sink);

} // namespace platform
