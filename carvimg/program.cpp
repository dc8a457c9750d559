#include "carvimg/program.h"

#include "carvimg/carvimg.h"
#include "common/cli.h"

namespace carvimg {

namespace {

void printUsage(FILE* out) {
    fprintf(out, "Usage: carvimg filename.bin xpc newfilename.bin\n");
}

void printHelp(FILE* out) {
    printUsage(out);
    fputs("\n"
          "Cuts the driver image out of a full memory image of a board: copies every byte\n"
          "from logical address 0xE000 of page xpc (hexadecimal), that is from physical\n"
          "address xpc * 4096 + 0xE000, to the end of filename.bin into newfilename.bin,\n"
          "the file that drvlens reads. An existing newfilename.bin is replaced only when\n"
          "the whole copy succeeded.\n"
          "\n"
          "See the manual page: man carvimg\n",
          out);
}

} // namespace

int run(int argc, char** argv, FILE*, FILE* out) {
    if (kit::answerInfoRequest(kit::firstArgumentInfoRequest(argc, argv), out, "carvimg",
                               printHelp)) {
        return kExitSuccess;
    }
    uint8_t page = 0;
    if (argc < 4 || !parsePageArgument(argv[2], &page)) {
        printUsage(out);
        return kExitUsage;
    }
    return carveFile(argv[1], page, argv[3], out, stderr);
}

} // namespace carvimg
