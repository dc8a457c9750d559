#include <cstdio>

#include "carvimg/carvimg.h"

int main(int argc, char** argv) {
    return runCarvimg(argc, argv, stdout);
}
