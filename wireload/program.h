// wireload's command line: --help and --version, the options that answer the questions, the usage
// check, then the dialogue.
#pragma once

#include "updater.h"

#include <cstdio>

namespace wireload {

// Options before the loader answer questions: "-s PORT:BAUD" (both by the number rule, neither 0),
// "-usb+"/"-usb-", "-vp+"/"-vp-"; "-n" asks for a dry run; "--" ends the options, so that a loader
// whose name begins with '-' can follow. A later option overrides an earlier one. The loader and
// the file come next; arguments after them are ignored. False on a usage error: any other option,
// a malformed or missing value, or a missing loader or file.
bool readCommandLine(int argc, char** argv, UpdaterRequest* request);

// The whole program: numbers read from `in`, everything printed on `out`. Returns the exit status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace wireload
