/*
 * Tests platform::SharedInstance with a factory that counts the defaults it makes and a Service
 * that counts its destructions. Each default gets the id -defaultsMade, so the first default has
 * id -1. SetUp resets both counters, so each test starts from zero.
 */
#include "platform/core/SharedInstance.h"

#include <gtest/gtest.h>

using platform::SharedInstance;

namespace {

int defaultsMade = 0;
int destroyed = 0;

struct Service {
    explicit Service(int id) : id(id) {}
    ~Service() { ++destroyed; }
    int id;
};

std::shared_ptr<Service> makeDefault() {
    ++defaultsMade;
    return std::make_shared<Service>(-defaultsMade);
}

class SharedInstanceTest : public ::testing::Test {
protected:
    // The counters are globals shared with makeDefault and ~Service, so they must be cleared
    // before each test.
    void SetUp() override { defaultsMade = destroyed = 0; }
    SharedInstance<Service> holder{&makeDefault};
};

TEST_F(SharedInstanceTest, TheDefaultIsMadeOnFirstUseOnly) {
    EXPECT_EQ(defaultsMade, 0);
    Service& first = holder.get();
    EXPECT_EQ(&holder.get(), &first);
    EXPECT_EQ(defaultsMade, 1);
}

TEST_F(SharedInstanceTest, AnInstalledInstanceIsUsedUntilNullBringsTheDefaultBack) {
    auto installed = std::make_shared<Service>(7);
    holder.replace(installed);
    EXPECT_EQ(&holder.get(), installed.get());
    EXPECT_EQ(defaultsMade, 0);
    holder.replace(nullptr);
    // replace(nullptr) only brings the factory back; the default made on the next get() is the
    // first one, so its id is -1.
    EXPECT_EQ(holder.get().id, -1);
    EXPECT_EQ(defaultsMade, 1);
}

TEST_F(SharedInstanceTest, ReplacingDropsOnlyTheHolderShare) {
    holder.get();
    auto installed = std::make_shared<Service>(1);
    holder.replace(installed);
    // The default made by get() had only the holder as its owner, so replacing it destroys it.
    EXPECT_EQ(destroyed, 1) << "the default had no other owner";
    holder.replace(nullptr);
    EXPECT_EQ(destroyed, 1) << "the installer's share keeps its instance";
    EXPECT_EQ(installed->id, 1);
    installed.reset();
    EXPECT_EQ(destroyed, 2);
}

} // namespace
