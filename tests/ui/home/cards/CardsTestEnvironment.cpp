// The card tests read English texts from memory defaults.
#include "app/TestAppServices.h"

#include <gtest/gtest.h>

namespace {

class EnglishDefaults : public ::testing::Environment {
public:
    void SetUp() override {
        m_services = std::make_unique<TestAppServices>(TestAppServices::englishDefaults());
    }
    void TearDown() override { m_services.reset(); }

private:
    std::unique_ptr<TestAppServices> m_services;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EnglishDefaults);

} // namespace
