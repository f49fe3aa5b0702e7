/*
 * Tests the process-wide system log. While a CaptureSystemLog is alive, systemLog() returns it,
 * and it records each line with its level. When it goes out of scope, the earlier log returns. The
 * syslog writer is also given text full of format specifiers, and text with an embedded NUL.
 */
#include "platform/core/CaptureSystemLog.h"
#include "platform/core/SystemLog.h"

#include <gtest/gtest.h>

using platform::CaptureSystemLog;
using platform::LogLevel;

TEST(SystemLogTest, CaptureReceivesLinesWhileInstalledAndSyslogReturnsAfter) {
    platform::SystemLog& before = platform::systemLog();
    {
        CaptureSystemLog capture;
        EXPECT_EQ(&platform::systemLog(), &capture);
        platform::systemLog().write(LogLevel::error, "first");
        platform::systemLog().write(LogLevel::debug, "second");
        EXPECT_EQ(capture.entries(), (std::vector<CaptureSystemLog::Entry>{{LogLevel::error, "first"},
                                                                           {LogLevel::debug, "second"}}));
    }
    EXPECT_EQ(&platform::systemLog(), &before);
}

TEST(SystemLogTest, SyslogTakesOutsideTextAsDataNotAsFormat) {
    // With the text as the format these would read or write through missing arguments.
    for (LogLevel level : {LogLevel::error, LogLevel::info, LogLevel::debug})
        platform::systemLog().write(level, "vektamor test line %s %n %x %%");
    // A string_view of length 8 carries the NUL and what follows it; the write must take the full
    // length without failing.
    platform::systemLog().write(LogLevel::info, std::string_view("cut\0here", 8));
    // The test only checks that these writes return without crashing.
    SUCCEED();
}
