#include <cstdio>
#include <new>

#include "report.h"

int main(int argc, char** argv) {
    // One large buffer: a report can hold tens of thousands of gap lines.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    int status;
    // The scanner reports its own shortage; this catches one while the file is loaded or the
    // report's tables grow, so that no input ends in an abort.
    try {
        status = runDrvlens(argc, argv, stdout);
    } catch (const std::bad_alloc&) {
        std::fputs(kOutOfMemoryMessage, stdout);
        status = kOutOfMemoryExitCode;
    }
    std::fflush(stdout);
    return status;
}
