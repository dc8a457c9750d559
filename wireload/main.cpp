#include "program.h"

#include "common/output_check.h"
#include "wireload/exit_status.h"

#include <cstdio>

int main(int argc, char** argv) {
    kit::guardStandardStreams();
    // Each prompt must be on the screen before the program waits for its answer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    int status = wireload::run(argc, argv, stdin, stdout);
    return kit::finishOutput(stdout, "wireload", status, wireload::kExitOutputLost);
}
