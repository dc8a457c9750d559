// What a production line shows: progress lines on a terminal, updated in place, and the result of
// each port at the end, as text lines with a summary or as one JSON object a line.
#pragma once

#include "line/line_run.h"

#include <cstdio>
#include <string>

namespace wireload {

// "ok", "failed", "interrupted", "not started"; "waiting" and "running" while the line runs.
const char* resultName(PortState state);

// Takes the progress lines off the screen, so that other lines can be written in their place.
void clearProgress(LineOutput* output);

// Draws the progress lines again when there is a terminal for them; at most a few times a
// second unless `now`.
void showProgress(LineRun* run, bool now);

// "port 3: failed (status 5), 2 attempts, 4.1 s" for each port, then
// "4 ports: 3 ok, 1 failed" (interrupted and not started only when there are any).
void printResultLines(const LineRun& run, FILE* out);

// {"version": 1, "port", "baud", "ok", "result", "status", "attempts", "seconds", "log"}.
std::string portResultJson(const PortRun& port);

} // namespace wireload
