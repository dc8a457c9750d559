// drvlens's command line: `drvlens filename.bin`, `drvlens --json filename.bin`, and --help and
// --version.
#pragma once

#include <cstdio>

namespace drvlens {

// The whole program: reads no input from `in`, prints everything on `out`. Returns the exit
// status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace drvlens
