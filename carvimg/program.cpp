/*
 * Dispatches carvimg's command line: a help or version request as the first argument, -find to
 * list driver tables, or an image, a page and an output path handed to carveFile. Usage mistakes
 * print the usage line on `out` and return kExitUsage, while the work's own messages go to stderr.
 */
#include "carvimg/program.h"

#include <cstring>

#include "carvimg/carvimg.h"
#include "carvimg/find_tables.h"
#include "common/cli.h"

namespace carvimg {

namespace {

void printUsage(FILE* out) {
    fprintf(out, "Usage: carvimg filename.bin xpc newfilename.bin\n");
}

void printHelp(FILE* out) {
    printUsage(out);
    fputs("       carvimg -find filename.bin\n"
          "\n"
          "Cuts the driver image out of a full memory image of a board: copies every byte\n"
          "from logical address 0xE000 of page xpc (hexadecimal), that is from physical\n"
          "address xpc * 4096 + 0xE000, to the end of filename.bin into newfilename.bin,\n"
          "the file that drvlens reads. An existing newfilename.bin is replaced only when\n"
          "the whole copy succeeded.\n"
          "\n"
          "  -find  list the pages whose driver image start holds a driver information\n"
          "         table that drvlens accepts, one line each: the page (hexadecimal),\n"
          "         the driver count and the table version. Exit status 4 when there is\n"
          "         none. Only as the first argument.\n"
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
    // Only as the first argument: a memory image of that name is still reached as ./-find.
    if (argc >= 2 && std::strcmp(argv[1], "-find") == 0) {
        // Exactly one image name after -find; none or two is a usage error.
        if (argc != 3) {
            printUsage(out);
            return kExitUsage;
        }
        // Table lines go to `out`, failures and "none found" to stderr.
        return findTablesInFile(argv[2], out, stderr);
    }
    uint8_t page = 0;
    // Arguments past argv[3] are ignored, and a page argument holding no hexadecimal number, such
    // as "zz", is a usage error.
    if (argc < 4 || !parsePageArgument(argv[2], &page)) {
        printUsage(out);
        return kExitUsage;
    }
    return carveFile(argv[1], page, argv[3], out, stderr);
}

} // namespace carvimg
