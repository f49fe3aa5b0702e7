/*
 * Keeps one process-wide ring log, which logEvent writes after the system log. setUpGlobal opens a
 * Logger at most once and publishes it through an atomic pointer that is never cleared or freed,
 * so global() callers on any thread can use it without a lock. Each Logger owns its ring-log
 * handle from construction to destruction.
 */
#include "config/core/Logger.h"

#include "config/core/RingLog.h"
#include "config/core/StringUtil.h"

#include <atomic>
#include <memory>

#ifndef VK_SHORT_VERSION
#define VK_SHORT_VERSION ""
#endif
#ifndef VK_BUILD_VERSION
#define VK_BUILD_VERSION ""
#endif

namespace {

std::atomic<Logger*> g_global{nullptr};

// Gives the short version, or "Unknown version" when that is empty, then appends a non-empty build
// text in parentheses, e.g. "2.1" and "45" give "2.1 (45)".
std::string versionText() {
    std::string short_version = VK_SHORT_VERSION;
    std::string text = short_version.empty() ? std::string("Unknown version") : short_version;
    const std::string build = VK_BUILD_VERSION;
    if (!build.empty())
        text += " (" + build + ")";
    return text;
}

} // namespace

Logger::Logger(std::string tag, const std::string& filePath)
    : m_log(ringlog_open(filePath.c_str())), m_tag(std::move(tag)) {}

Logger::~Logger() {
    ringlog_close(m_log);
}

void Logger::writeLine(std::string_view message) {
    ringlog_write_line(m_log, m_tag, trimmed(message, CharacterSet::newlines()));
}

// False both when the ring never opened and when the dump returns any nonzero code.
bool Logger::dumpToFile(const std::string& outputPath) const {
    return m_log != nullptr && ringlog_dump_to_file(outputPath.c_str(), m_log) == 0;
}

void Logger::setUpGlobal(std::string tag, const std::optional<std::string>& filePath) {
    if (g_global.load(std::memory_order_acquire) != nullptr)
        return;
    if (!filePath) {
        platform::systemLog().write(
            LogLevel::error, "Unable to determine log destination path. Log will not be saved to file.");
        return;
    }
    auto logger = std::make_unique<Logger>(std::move(tag), *filePath);
    if (!logger->isOpen()) {
        platform::systemLog().write(LogLevel::error,
                                    "Unable to open log file for writing. Log will not be saved to file.");
        return;
    }
    // Two racing callers can both reach this point; the loser returns, and its unique_ptr closes
    // and frees its own Logger, leaving the winner's in place.
    Logger* expected = nullptr;
    // Lives until the process ends, as readers on other threads hold it without a lock.
    if (!g_global.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel))
        return;
    Logger* global = logger.release();
    // The first line a fresh global log receives is the version.
    global->writeLine("App version: " + versionText());
}

Logger* Logger::global() {
    return g_global.load(std::memory_order_acquire);
}

void logEvent(LogLevel level, std::string_view message) {
    platform::systemLog().write(level, message);
    if (Logger* logger = Logger::global())
        logger->writeLine(message);
}
