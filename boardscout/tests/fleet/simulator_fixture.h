// The fixture of the fleet modes' end-to-end tests: the built boardscout against the board
// simulator. Skipped outside a private network namespace, so that running the test binary by hand
// never sends a datagram.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

class SimulatorFixture : public ::testing::Test {
  protected:
    testkit::Simulator simulator;

    void SetUp() override {
        if (!testkit::insidePrivateNetwork())
            GTEST_SKIP() << testkit::kNotInPrivateNetwork;
    }

    void startSimulator(const std::vector<std::string>& args) {
        std::string error;
        ASSERT_TRUE(simulator.start(args, &error)) << error;
    }

    static testkit::RunResult run(const std::vector<std::string>& args,
                                  const std::string& input = "") {
        testkit::RunResult result = testkit::runProgram(BOARDSCOUT_BIN, args, input, 60000);
        EXPECT_FALSE(result.timedOut);
        return result;
    }
};
