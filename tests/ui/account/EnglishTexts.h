#pragma once

#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

// Fresh in-memory user defaults set to English for each test, so the texts are English whatever the
// machine's languages.
class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override {
        m_defaults = std::make_shared<platform::MemoryUserDefaults>();
        m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
        platform::UserDefaults::setStandard(m_defaults);
    }
    void TearDown() override { platform::UserDefaults::setStandard(nullptr); }
    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
};
