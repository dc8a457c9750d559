// What the check of standard output needs of the platform: why a write failed, as the platform
// records it, and in words.
#pragma once

#include <string>

namespace kit {

struct WriteError {
    int error = 0;                 // errno
    unsigned long systemError = 0; // Windows: the system's last error; 0 elsewhere
};

// The record of the last failed call, taken at once, before another call can change it.
WriteError lastWriteError();

// Forgets the last failed call, so that the next one alone is recorded.
void clearWriteError();

std::string describeWriteError(const WriteError& failure);

} // namespace kit
