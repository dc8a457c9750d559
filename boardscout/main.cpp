// boardscout: finds the boards on the local network and reads and changes their configuration.
#include <cstdio>

#include "program.h"

int main(int argc, char** argv) {
    return boardscout::run(argc, argv, stdin, stdout);
}
