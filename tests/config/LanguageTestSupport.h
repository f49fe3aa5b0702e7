#pragma once

#include "platform/Languages.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

// Fresh in-memory user defaults and fixed preferred languages for each test, so the language rule
// sees only what the test sets.
class LanguageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_defaults = std::make_shared<platform::MemoryUserDefaults>();
        platform::UserDefaults::setStandard(m_defaults);
        platform::setPreferredLanguagesForTesting(QStringList{"en-US"});
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(std::make_shared<platform::MemoryUserDefaults>());
        platform::setPreferredLanguagesForTesting(QStringList{});
    }

    void storeLanguage(const QVariant& value) { m_defaults->setValue("VektamorLanguage", value); }
    void preferLanguages(const QStringList& languages) {
        platform::setPreferredLanguagesForTesting(languages);
    }

    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
};
