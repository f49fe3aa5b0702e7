#include "common/EventLoopWait.h"
#include "ui/shell/SingleInstance.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, ALaterStartAsksTheFirstToShowItsWindow) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.acquire(true), SingleInstance::Role::primary);
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    SingleInstance second(folder.path());
    EXPECT_EQ(second.acquire(true), SingleInstance::Role::secondary);
    EXPECT_TRUE(testsupport::waitUntil([&] { return shown == 1; }));

    // A start at login only learns that one runs.
    SingleInstance quiet(folder.path());
    EXPECT_EQ(quiet.acquire(false), SingleInstance::Role::secondary);
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, TheNextStartRunsOnceTheFirstHasEnded) {
    QTemporaryDir folder;
    {
        SingleInstance first(folder.path());
        ASSERT_EQ(first.acquire(true), SingleInstance::Role::primary);
    }
    SingleInstance next(folder.path());
    EXPECT_EQ(next.acquire(true), SingleInstance::Role::primary);
}

} // namespace
