#pragma once

// Timing marks for the start-up benchmark. With VEKTAMOR_STARTUP_MARKS set in the environment each
// mark writes one line "vektamor-mark NAME NANOSECONDS CPU_NANOSECONDS" to standard error: the time
// of the monotonic clock, so that the process that started the program can tell how long each step
// took after its exec, and the processor time the process has used so far. Without it a mark costs
// one test of a flag.
#include <functional>

class QWidget;

namespace startupmarks {

bool enabled();
// `name`: a word without spaces.
void mark(const char* name);
// Calls `then` once `window`'s first paint has been handed to the display: right after the event to
// its native window (an expose or an update request) whose handling painted it, before any event
// queued meanwhile. Call it before the window is first shown.
void afterFirstPaint(QWidget* window, std::function<void()> then);
// With marks enabled, marks `name` at that point.
void markAfterFirstPaint(QWidget* window, const char* name);

} // namespace startupmarks
