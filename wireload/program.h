// wireload's command line: --help and --version, the usage check, then the dialogue.
#pragma once

#include <cstdio>

namespace wireload {

// The whole program: numbers read from `in`, everything printed on `out`. Returns the exit status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace wireload
