// boardscout's start-up and the choice between its modes.
#pragma once

#include <cstdio>

namespace boardscout {

// The whole program: keyboard on `in`, everything printed on `out`. Returns the exit status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace boardscout
