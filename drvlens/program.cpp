#include "program.h"

#include <new>

#include "common/cli.h"
#include "report.h"

namespace drvlens {

namespace {

constexpr char kUsageMessage[] = "Usage: drvlens filename.bin\n";

void printHelp(FILE* out) {
    std::fputs(kUsageMessage, out);
    std::fputs("\n"
               "Checks a driver image file, the block of board memory that holds the preloaded\n"
               "drivers (carvimg cuts it out of a full memory image): reads the driver\n"
               "information table, follows each driver's code from its entry points, and\n"
               "prints a memory map, the bytes required and used, and for every driver its\n"
               "functions, the gaps between them and suspicious calls and returns.\n"
               "\n"
               "See the manual page: man drvlens\n",
               out);
}

} // namespace

int run(int argc, char** argv, FILE*, FILE* out) {
    switch (kit::firstArgumentInfoRequest(argc, argv)) {
    case kit::InfoRequest::Help:
        printHelp(out);
        return kExitOk;
    case kit::InfoRequest::Version:
        kit::printVersion(out, "drvlens");
        return kExitOk;
    case kit::InfoRequest::None:
        break;
    }
    if (argc < 2) {
        std::fputs(kUsageMessage, out);
        return kExitUsage;
    }
    // The scanner reports its own shortage; this catches one while the file is loaded or the
    // report's tables grow, so that no input ends in an abort.
    try {
        return reportImageFile(argv[1], out);
    } catch (const std::bad_alloc&) {
        std::fputs(kOutOfMemoryMessage, out);
        return kExitOutOfMemory;
    }
}

} // namespace drvlens
