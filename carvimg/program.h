// carvimg's command line: `carvimg filename.bin xpc newfilename.bin`, `carvimg -find filename.bin`,
// and --help and --version.
#pragma once

#include <cstdio>

namespace carvimg {

// The whole program: reads no input from `in`, prints its messages on `out`. Returns the exit
// status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace carvimg
