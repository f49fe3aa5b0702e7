#pragma once

#include "platform/core/SystemLog.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct RingLog; // opaque handle of an open ring-log file, see RingLog.h

using LogLevel = platform::LogLevel;

// The process's open ring log and its tag. Every log line goes through logEvent.
class Logger {
public:
    // Opens (creating when needed) the ring file; check isOpen().
    Logger(std::string tag, const std::string& filePath);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool isOpen() const { return m_log != nullptr; }
    void writeLine(std::string_view message);
    bool dumpToFile(const std::string& outputPath) const;

    // Makes the process-wide logger once; later calls change nothing.
    static void setUpGlobal(std::string tag, const std::optional<std::string>& filePath);
    static Logger* global();

private:
    RingLog* m_log = nullptr;
    std::string m_tag;
};

// The one log operation: the system log first, then the ring log when the global logger is set.
void logEvent(LogLevel level, std::string_view message);
