// boardscout: finds the boards on the local network and reads and changes their configuration.
#include <cstdio>

#include "program.h"

int main(int argc, char** argv) {
    return runBoardscout(argc, argv, stdin, stdout);
}
