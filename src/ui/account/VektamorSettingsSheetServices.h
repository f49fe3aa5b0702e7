#pragma once

#include "app/VektamorSpeedTest.h"

// What the settings sheet's tabs need besides the store.
struct VektamorSettingsServices {
    // The speed test's server, trust and clock.
    VektamorSpeedTest::Options speedTest;
};
