#include "program.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Each prompt must be on the screen before the program waits for its answer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    return wireload::run(argc, argv, stdin, stdout);
}
