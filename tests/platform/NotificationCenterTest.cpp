/*
 * Checks NotificationCenter delivery. An observer registers for a name and a sender, and a null
 * sender matches any sender. A post made on the main thread reaches matching observers before
 * postNotification returns. A post from another thread waits on the main RunLoop that SetUp
 * installs, and runs only when that loop runs its pending work.
 */
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <thread>

using tavrel::ManualRunLoop;
using tavrel::Notification;
using tavrel::NotificationCenter;
using tavrel::RunLoop;

class NotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override { RunLoop::setMain(&loop); }
    void TearDown() override { RunLoop::setMain(nullptr); }
    ManualRunLoop loop;
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, FiltersByNameAndSender) {
    int a = 0, b = 0;
    // Both values are 0; only their distinct addresses tell the two senders apart.
    const int senderA = 0, senderB = 0;
    center.addObserver("stopped", &senderA, [&](const Notification&) { ++a; });
    center.addObserver("stopped", nullptr, [&](const Notification&) { ++b; });
    center.postNotification("stopped", &senderA);
    center.postNotification("stopped", &senderB);
    center.postNotification("resumed", &senderA);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(NotificationCenterTest, PostFromOtherThreadIsDeliveredOnMainThread) {
    std::thread::id deliveredOn;
    center.addObserver("playbackQueueStopped", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        EXPECT_EQ(std::any_cast<int>(n.userInfo.at("reason")), 2);
    });
    std::thread worker([&] {
        center.postNotification(Notification{"playbackQueueStopped", nullptr, {{"reason", 2}}});
    });
    worker.join();
    EXPECT_EQ(deliveredOn, std::thread::id()); // not yet: waits for the main loop
    loop.runPending();
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST_F(NotificationCenterTest, ObserverRemovedByEarlierHandlerIsNotCalled) {
    int second = 0;
    NotificationCenter::ObserverId secondId = 0;
    // secondId is captured by reference and set on the next line; this handler, added first, runs
    // first and removes the second observer during the same delivery.
    center.addObserver("n", nullptr, [&](const Notification&) { center.removeObserver(secondId); });
    secondId = center.addObserver("n", nullptr, [&](const Notification&) { ++second; });
    center.postNotification("n", nullptr);
    EXPECT_EQ(second, 0);
}
