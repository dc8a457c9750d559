// The interrupt layer on POSIX: a signal sets the flag and cuts a sleep short, whenever it comes.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "common/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::installInterruptHandlers();
        kit::clearInterrupt();
    }
    void TearDown() override { kit::clearInterrupt(); }
};

TEST_F(InterruptTest, SleepsTheWholeTimeWhenNothingArrives) {
    const auto start = Clock::now();
    EXPECT_TRUE(kit::sleepUnlessInterrupted(0.2));
    EXPECT_GE(secondsSince(start), 0.2);
    EXPECT_EQ(kit::interruptSignal(), 0);
}

TEST_F(InterruptTest, SignalDuringSleepEndsItAtOnceAndIsReported) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        kit::clearInterrupt();
        std::thread sender([signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), signal);
        });
        const auto start = Clock::now();
        EXPECT_FALSE(kit::sleepUnlessInterrupted(30));
        sender.join();
        EXPECT_LT(secondsSince(start), 5.0);
        EXPECT_EQ(kit::interruptSignal(), signal);
    }
}

// A signal that came before the sleep began must not be slept through.
TEST_F(InterruptTest, SignalBeforeSleepMakesItReturnAtOnce) {
    raise(SIGTERM);
    const auto start = Clock::now();
    EXPECT_FALSE(kit::sleepUnlessInterrupted(30));
    EXPECT_LT(secondsSince(start), 1.0);
}

TEST_F(InterruptTest, FirstSignalIsTheOneReportedAndClearingForgetsIt) {
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(kit::interruptSignal(), SIGTERM);
    kit::clearInterrupt();
    EXPECT_EQ(kit::interruptSignal(), 0);
    // The wake-ups of the forgotten signals do not cut the next sleep short.
    EXPECT_TRUE(kit::sleepUnlessInterrupted(0.1));
}

TEST_F(InterruptTest, ZeroAndNegativeSleepsReturnAtOnce) {
    EXPECT_TRUE(kit::sleepUnlessInterrupted(0));
    EXPECT_TRUE(kit::sleepUnlessInterrupted(-1));
}

} // namespace
