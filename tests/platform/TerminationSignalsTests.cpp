#include "common/EventLoopWait.h"
#include "platform/TerminationSignals.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(TerminationSignals, ArriveOnTheEventLoopAndTheOldHandlersComeBack) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    {
        platform::TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
        // A second watcher while one runs stays idle rather than stealing the handlers.
        platform::TerminationSignals second;
        EXPECT_FALSE(second.isWatching());

        std::vector<int> received;
        QObject::connect(&watcher, &platform::TerminationSignals::terminationRequested,
                         [&](int number) { received.push_back(number); });
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGHUP), 0);
        // Delivered from the event loop, never inside the handler.
        EXPECT_TRUE(received.empty());
        EXPECT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
