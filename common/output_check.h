// Whether everything a program printed on standard output reached its destination: every write
// (the stream's error indicator keeps any failure until the end), the last flush and the close.
// A full disk, a reader that went away or a closed standard output must never end in success.
#pragma once

#include <cstdio>
#include <string>

namespace kit {

// Puts the null device, read-only, in place of a closed standard input, output or error, first
// thing in main: no file or socket opened later can take its number and receive what is meant
// for the closed stream, and a write to it still fails.
void guardStandardStreams();

// Flushes and closes `out`. False when anything written to it was lost, with the reason in
// `reason`.
bool closeOutput(FILE* out, std::string* reason);

// Closes the standard output `out` at the end of `program`. Returns `status` when everything
// printed on it arrived. Otherwise says so on standard error, as
// "<program>: cannot write the output: <reason>", followed by "; <consequence>" when given, and
// returns `lostStatus`.
int finishOutput(FILE* out, const char* program, int status, int lostStatus,
                 const char* consequence = nullptr);

} // namespace kit
