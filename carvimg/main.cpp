#include <cstdio>

#include "carvimg/program.h"

int main(int argc, char** argv) {
    return carvimg::run(argc, argv, stdin, stdout);
}
