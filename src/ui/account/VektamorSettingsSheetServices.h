#pragma once

#include "app/VektamorSpeedTest.h"

#include <functional>

// What the settings sheet's tabs need besides the store.
struct VektamorSettingsServices {
    // The speed test's server, trust and clock.
    VektamorSpeedTest::Options speedTest;
    // Whether the desktop shows a tray icon; the desktop's own answer when empty.
    std::function<bool()> trayAvailable;
};
