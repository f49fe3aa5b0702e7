#pragma once

#include "app/VektamorSpeedTest.h"

#include <QWidget>
#include <functional>

class VektamorStore;

// What the settings sheet's tabs need besides the store. Cards of other screens are made through
// their factories; a card without a factory is left out.
struct VektamorSettingsServices {
    using CardFactory = std::function<QWidget*(VektamorStore& store)>;
    // The account card of the home screen, shown in the Account tab.
    CardFactory accountCard;
    // The Local sites card, shown in the Advanced tab while the account is entitled to it.
    CardFactory orderlessCard;
    // The speed test's server, trust and clock.
    VektamorSpeedTest::Options speedTest;
};
