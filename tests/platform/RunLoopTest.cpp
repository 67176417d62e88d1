/*
 * Checks ManualRunLoop, whose clock moves only through advance(). Timers that fall due within an
 * advance fire in order, and during each callback now() reads that timer's due time. The clock
 * ends at the advanced time. Posts from other threads wait until the loop runs them on its own
 * thread.
 */
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tavrel::ManualRunLoop;

TEST(ManualRunLoop, RepeatingTimerFiresOnItsSchedule) {
    ManualRunLoop loop;
    std::vector<double> fired;
    loop.addTimer(1.0, true, [&] { fired.push_back(loop.now()); });
    loop.advance(3.5);
    EXPECT_EQ(fired, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(loop.now(), 3.5);
}

TEST(ManualRunLoop, ThirtyTicksPerSecondAddUpExactly) {
    ManualRunLoop loop;
    int ticks = 0;
    // Thirty steps of 1/30 s are summed in floating point, yet the thirtieth tick, due at 1.0,
    // must still fire.
    loop.addTimer(1.0 / 30.0, true, [&] { ++ticks; });
    for (int i = 0; i < 30; ++i)
        loop.advance(1.0 / 30.0);
    EXPECT_EQ(ticks, 30);
}

TEST(ManualRunLoop, TimerCancelledFromItsOwnCallbackStops) {
    ManualRunLoop loop;
    int ticks = 0;
    tavrel::RunLoop::TimerId id = 0;
    id = loop.addTimer(1.0, true, [&] {
        if (++ticks == 2)
            loop.cancelTimer(id);
    });
    loop.advance(10);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST(ManualRunLoop, OneShotTimerFiresOnce) {
    ManualRunLoop loop;
    int ticks = 0;
    loop.addTimer(0.5, false, [&] { ++ticks; });
    loop.advance(5);
    EXPECT_EQ(ticks, 1);
}

TEST(ManualRunLoop, PostsFromAnotherThreadRunOnTheLoopThread) {
    ManualRunLoop loop;
    std::thread::id ranOn;
    std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    EXPECT_TRUE(loop.runUntil([&] { return ranOn != std::thread::id(); }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}
