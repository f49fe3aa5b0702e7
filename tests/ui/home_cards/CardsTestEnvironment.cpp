// The card tests read English texts from memory defaults.
#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Registered once for the whole run: it installs English memory defaults as the standard ones
// before the first test and clears them after the last.
class EnglishDefaults : public ::testing::Environment {
public:
    void SetUp() override {
        auto defaults = std::make_shared<platform::MemoryUserDefaults>();
        defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
        platform::UserDefaults::setStandard(defaults);
    }
    void TearDown() override { platform::UserDefaults::setStandard(nullptr); }
};

// googletest takes ownership of the environment; the static initialiser registers it before any
// test runs.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EnglishDefaults);

} // namespace
