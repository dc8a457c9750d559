// Reading a command line as boardscout does, for tests of its options and value rules.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

// The problems readCommandLine reports for `args` (argv[0] first); none when it read them.
inline std::vector<std::string> readArgs(std::vector<const char*> args,
                                         boardscout::Options* options) {
    std::vector<std::string> problems;
    const bool read = boardscout::readCommandLine(
        static_cast<int>(args.size()), const_cast<char**>(args.data()), options, problems);
    EXPECT_EQ(read, problems.empty());
    return problems;
}
