/*
 * Guards the standard streams, runs carvimg on stdin and stdout, and returns the status as
 * kit::finishOutput settles it for stdout.
 */
#include <cstdio>

#include "carvimg/exit_status.h"
#include "carvimg/program.h"
#include "common/output_check.h"

int main(int argc, char** argv) {
    kit::guardStandardStreams();
    int status = carvimg::run(argc, argv, stdin, stdout);
    return kit::finishOutput(stdout, "carvimg", status, carvimg::kExitOutputLost);
}
