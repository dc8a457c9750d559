// Whether a stream is a terminal (a console on Windows): progress shown in place belongs there and
// nowhere else, never in a log file or a pipe.
#pragma once

#include <cstdio>

namespace kit {

bool isTerminal(FILE* stream);

} // namespace kit
