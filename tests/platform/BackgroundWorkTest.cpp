// Work off the main thread with one owner: results come back to the main loop only while the
// owner lives, cancelling drops them, and quitting stops and joins every job in time.
#include "platform/runloop/BackgroundWork.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using tavrel::BackgroundWork;
using tavrel::ManualRunLoop;
using tavrel::RunLoop;

namespace {

struct MainLoop {
    MainLoop() { RunLoop::setMain(&loop); }
    ~MainLoop() { RunLoop::setMain(nullptr); }
    ManualRunLoop loop;
};

// A job that runs until cancelled, as a transfer to a server that does not answer.
BackgroundWork::Job untilCancelled(std::atomic<int>* delivered) {
    return [delivered](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        while (!cancelled.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return [delivered] { ++*delivered; };
    };
}

} // namespace

TEST(BackgroundWork, ResultsRunOnTheMainLoopWhileTheOwnerLives) {
    MainLoop main;
    std::atomic<int> delivered{0};
    std::thread::id resultThread;
    auto owner = std::make_unique<BackgroundWork>();
    owner->run([&](const std::atomic<bool>&) -> BackgroundWork::Result {
        return [&] {
            resultThread = std::this_thread::get_id();
            ++delivered;
        };
    });
    ASSERT_TRUE(main.loop.runUntil([&] { return delivered.load() == 1; }));
    EXPECT_EQ(resultThread, std::this_thread::get_id());
    EXPECT_EQ(owner->pending(), 0u);

    // A result not yet run when the owner goes (posted or about to be) never runs.
    std::atomic<bool> handedBack{false};
    owner->run([&](const std::atomic<bool>&) -> BackgroundWork::Result {
        handedBack = true;
        return [&] { ++delivered; };
    });
    while (!handedBack.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // posted, most likely
    owner.reset();
    main.loop.runPending();
    EXPECT_EQ(delivered.load(), 1);
}

TEST(BackgroundWork, CancellingStopsTheJobsAndDropsWhatTheyHandBack) {
    MainLoop main;
    std::atomic<int> delivered{0};
    BackgroundWork owner;
    owner.run(untilCancelled(&delivered));
    owner.run(untilCancelled(&delivered));
    EXPECT_EQ(owner.pending(), 2u);
    owner.cancel();
    for (int i = 0; i < 2000 && owner.pending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(owner.pending(), 0u);
    main.loop.runPending();
    EXPECT_EQ(delivered.load(), 0);
}

TEST(BackgroundWork, QuittingStopsAndJoinsEveryOwnersJobsInTime) {
    MainLoop main;
    std::atomic<int> delivered{0};
    BackgroundWork first, second;
    first.run(untilCancelled(&delivered));
    second.run(untilCancelled(&delivered));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(BackgroundWork::finishAll(5.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(first.pending() + second.pending(), 0u);
    main.loop.runPending();
    EXPECT_EQ(delivered.load(), 0);

    // A job that will not stop is reported, not waited on for ever.
    BackgroundWork stubborn;
    std::atomic<bool> release{false};
    stubborn.run([&](const std::atomic<bool>&) -> BackgroundWork::Result {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    });
    EXPECT_FALSE(BackgroundWork::finishAll(0.05));
    release = true;
}
