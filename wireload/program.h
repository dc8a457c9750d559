// wireload's command line: --help and --version, the options that answer the questions, the usage
// check, then the dialogue for one port or the production line for several.
#pragma once

#include "line/line_run.h"
#include "updater.h"

#include <cstdio>
#include <string>

namespace wireload {

// Everything the command line asks for. `request` is the dialogue's; `line` holds the ports and
// the production line's options, with the same loader, file and answers.
struct CommandLine {
    UpdaterRequest request;
    LineRequest line;
    bool portsFile = false;   // "-s @FILE" was given
    bool lineOptions = false; // -j, -retries, -log or -json was given
};

// Options before the loader: "-s PORT:BAUD" (both by the number rule, neither 0) once or more, or
// "-s @FILE"; "-usb+"/"-usb-", "-vp+"/"-vp-"; "-n" asks for a dry run; "-j N", "-retries N",
// "-log DIR", "-json", "-f"; "--" ends the options, so that a loader whose name begins with '-'
// can follow. A later answer overrides an earlier one. The loader and the file come next;
// arguments after them are ignored. False on a usage error: any other option, a malformed or
// missing value, a missing or blank loader, a missing file or a bad ports file; `problem` then
// says why where the usage line alone would not.
bool readCommandLine(int argc, char** argv, CommandLine* commandLine, std::string* problem);

// A production line: several ports, a ports file, or one of its own options.
bool isProductionLine(const CommandLine& commandLine);

// The whole program: numbers read from `in`, everything printed on `out`, diagnostics on `err`.
// Returns the exit status.
int run(int argc, char** argv, FILE* in, FILE* out, FILE* err = stderr);

} // namespace wireload
