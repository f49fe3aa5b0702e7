#pragma once

#include "app/TestAppServices.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

// Fresh in-memory user defaults set to English for each test, so the texts are English whatever the
// machine's languages.
class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override {
        m_defaults = TestAppServices::englishDefaults();
        m_services = std::make_unique<TestAppServices>(m_defaults);
    }
    void TearDown() override { m_services.reset(); }
    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
    std::unique_ptr<TestAppServices> m_services;
};
