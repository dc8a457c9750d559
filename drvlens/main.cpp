#include <cstdio>

#include "common/output_check.h"
#include "drvlens/exit_status.h"
#include "program.h"

int main(int argc, char** argv) {
    kit::guardStandardStreams();
    // One large buffer: a report can hold tens of thousands of gap lines.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    int status = drvlens::run(argc, argv, stdin, stdout);
    return kit::finishOutput(stdout, "drvlens", status, drvlens::kExitOutputLost);
}
