#include <cstdio>

#include "program.h"

int main(int argc, char** argv) {
    // One large buffer: a report can hold tens of thousands of gap lines.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    int status = drvlens::run(argc, argv, stdin, stdout);
    std::fflush(stdout);
    return status;
}
