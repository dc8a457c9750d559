#include "program.h"

#include <cstring>
#include <new>
#include <string>

#include "common/cli.h"
#include "json_report.h"
#include "report.h"

namespace drvlens {

namespace {

constexpr char kUsageMessage[] = "Usage: drvlens filename.bin\n";

void printHelp(FILE* out) {
    std::fputs(kUsageMessage, out);
    std::fputs("       drvlens --json filename.bin\n"
               "\n"
               "Checks a driver image file, the block of board memory that holds the preloaded\n"
               "drivers (carvimg cuts it out of a full memory image): reads the driver\n"
               "information table, follows each driver's code from its entry points, and\n"
               "prints a memory map, the bytes required and used, and for every driver its\n"
               "functions, the gaps between them and suspicious calls and returns.\n"
               "\n"
               "  --json  print the same report as one JSON document (layout version 1), and\n"
               "          a refusal as {\"version\": 1, \"error\": MESSAGE, \"status\": N}; the\n"
               "          exit status stays the same. Only as the first argument.\n"
               "\n"
               "See the manual page: man drvlens\n",
               out);
}

// Prints why there is no report, in the form the report would have had; returns `status`.
int refuse(bool json, const std::string& refusal, int status, FILE* out) {
    if (json) {
        printJsonRefusal(refusal, status, out);
    } else {
        std::fputs(refusal.c_str(), out);
    }
    return status;
}

} // namespace

int run(int argc, char** argv, FILE*, FILE* out) {
    if (kit::answerInfoRequest(kit::firstArgumentInfoRequest(argc, argv), out, "drvlens",
                               printHelp)) {
        return kExitSuccess;
    }
    // Only as the first argument, like --help: a file of that name is still reached as ./--json.
    const bool json = argc >= 2 && std::strcmp(argv[1], "--json") == 0;
    const int pathAt = json ? 2 : 1;
    if (argc <= pathAt) {
        return refuse(json, kUsageMessage, kExitUsage, out);
    }
    // The scanner reports its own shortage; this catches one while the file is loaded or the
    // report's tables grow, so that no input ends in an abort.
    try {
        return json ? reportImageFileAsJson(argv[pathAt], out) : reportImageFile(argv[pathAt], out);
    } catch (const std::bad_alloc&) {
        return refuse(json, kOutOfMemoryMessage, kExitOutOfMemory, out);
    }
}

} // namespace drvlens
