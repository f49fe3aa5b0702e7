#pragma once

#include <QString>

// The window benchmarks' display and scratch folders, set up by their entry (BenchRealWindowMain)
// before the application object exists.
namespace benchwindow {

// Where the benchmark's windows show: "Xvfb" (a virtual X server started for the run), "X" (the
// display the run was given) or "offscreen" (no X server to be had: nothing reaches a screen).
QString displayKind();

// True for the short pass (a minimum time under half a second): the largest sizes are left out.
bool shortPass();

// Runs `registration` once shortPass() is known, before the benchmarks run. For static initialisers.
bool registerLater(void (*registration)());

} // namespace benchwindow
