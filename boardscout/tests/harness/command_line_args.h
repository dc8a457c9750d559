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

// The same for `words` after the program's name.
inline std::vector<std::string> readWords(const std::vector<std::string>& words,
                                          boardscout::Options* options) {
    std::vector<const char*> args = {"boardscout"};
    for (const std::string& word : words)
        args.push_back(word.c_str());
    return readArgs(args, options);
}
