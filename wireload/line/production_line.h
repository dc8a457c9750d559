// wireload on a production line: the checks before anything starts, the line run, its results.
#pragma once

#include "line/line_run.h"

#include <cstdio>

namespace wireload {

// Checks the ports, the answers, the file and the logs, then runs the line; results on `out`,
// diagnostics on `err`. Returns the exit status.
int runProductionLine(const LineRequest& request, FILE* out, FILE* err);

} // namespace wireload
