#include "platform/runloop/SteadyRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using tavrel::SteadyRunLoop;

// Timers fire in due order on the steady clock, posts from other threads run on the loop's
// thread, and run() ends when its condition holds.
TEST(SteadyRunLoop, RunsPostsAndTimersUntilDone) {
    SteadyRunLoop loop;
    std::string order;
    const double start = loop.now();
    loop.addTimer(0.06, false, [&] { order += "late "; });
    loop.addTimer(0.02, false, [&] { order += "early "; });
    int ticks = 0;
    const auto repeating = loop.addTimer(0.01, true, [&] { ++ticks; });
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        loop.post([&] {
            order += "post ";
            posted = true;
        });
    });
    loop.run([&] { return order.find("late") != std::string::npos; });
    poster.join();
    const double elapsed = loop.now() - start;

    EXPECT_TRUE(posted.load());
    EXPECT_LT(order.find("early"), order.find("late"));
    EXPECT_GE(elapsed, 0.06);
    EXPECT_GE(ticks, 3);
    loop.cancelTimer(repeating);
    const int before = ticks;
    bool stop = false;
    loop.addTimer(0.03, false, [&] { stop = true; });
    loop.run([&] { return stop; });
    EXPECT_EQ(ticks, before); // a cancelled timer stays quiet
}

// A condition set from outside (a signal handler's flag) ends an idle loop within its poll.
TEST(SteadyRunLoop, AnIdleLoopNoticesItsCondition) {
    SteadyRunLoop loop;
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        flag = true;
    });
    loop.run([&] { return flag.load(); }, 0.01);
    setter.join();
    EXPECT_TRUE(flag.load());
}
