// Runs a built program for a test: its arguments, a text on its standard input, a time limit and,
// where a test asks, a cap on the memory it may map. Gives back its exit status and everything it
// wrote on standard output and standard error, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    // The exit status; 128 + N when signal N ended it; -1 when the program did not start or the
    // time limit stopped it.
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Runs `path` with `args`, feeds it `stdinText` and then ends its input. After `timeLimitMs` the
// program is killed and `timedOut` set. A nonzero `addressSpaceBytes` caps the memory it may map
// (POSIX: its address space; Windows: a job object's committed memory).
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& stdinText, int timeLimitMs, size_t addressSpaceBytes = 0);

} // namespace testsupport
