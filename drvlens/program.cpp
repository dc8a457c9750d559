#include "program.h"

#include <cstring>
#include <new>
#include <string>

#include "common/cli.h"
#include "diff_report.h"
#include "json_report.h"
#include "report.h"
#include "svg_map.h"

namespace drvlens {

namespace {

constexpr char kUsageMessage[] = "Usage: drvlens filename.bin\n";
constexpr char kDiffUsageMessage[] = "Usage: drvlens [--json] --diff old.bin new.bin\n";
constexpr char kSvgUsageMessage[] = "Usage: drvlens [--strict] --svg filename.bin\n";

void printHelp(FILE* out) {
    std::fputs(kUsageMessage, out);
    std::fputs("       drvlens [--json] [--strict] filename.bin\n"
               "       drvlens [--json] --diff old.bin new.bin\n"
               "       drvlens [--strict] --svg filename.bin > map.svg\n"
               "\n"
               "Checks a driver image file, the block of board memory that holds the preloaded\n"
               "drivers (carvimg cuts it out of a full memory image): reads the driver\n"
               "information table, follows each driver's code from its entry points, and\n"
               "prints a memory map, the bytes required and used, and for every driver its\n"
               "functions, the gaps between them and suspicious calls and returns.\n"
               "\n"
               "  --json    print the same report as one JSON document (layout version 1), and\n"
               "            a refusal as {\"version\": 1, \"error\": MESSAGE, \"status\": N}; the\n"
               "            exit status stays the same.\n"
               "  --strict  the same report, but exit status 6 when any driver has a bad call\n"
               "            or a wrong return: a check for a build step.\n"
               "  --diff    compare two driver images as drvlens reads them: one line per\n"
               "            difference (table, driver fields, bad calls, wrong returns,\n"
               "            functions and their code bytes, gaps); exit status 0 when they are\n"
               "            the same, 7 when they differ.\n"
               "  --svg     draw the memory map as an SVG picture: the window of the table\n"
               "            and of each driver, with the table, functions, entry points, gaps\n"
               "            and bad calls, each with its addresses as a tooltip; why an image\n"
               "            is refused goes to standard error.\n"
               "Options stand before the file name.\n"
               "\n"
               "See the manual page: man drvlens\n",
               out);
}

// The command line, read once: leading options in any order, then the file name, or the two of
// --diff. The first word that is not an option is a file name, so a file named like an option is
// still reached as ./--json; words after the file names are ignored.
struct Options {
    bool json = false;
    bool strict = false;
    bool diff = false;
    bool svg = false;
    const char* paths[2] = {nullptr, nullptr}; // those given
};

Options readOptions(int argc, char** argv) {
    Options options;
    int at = 1;
    for (; at < argc; ++at) {
        if (std::strcmp(argv[at], "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(argv[at], "--strict") == 0) {
            options.strict = true;
        } else if (std::strcmp(argv[at], "--diff") == 0) {
            options.diff = true;
        } else if (std::strcmp(argv[at], "--svg") == 0) {
            options.svg = true;
        } else {
            break;
        }
    }
    for (const char*& path : options.paths) {
        if (at < argc) {
            path = argv[at++];
        }
    }
    return options;
}

// Prints why there is no report, in the form the report would have had; returns `status`. The
// picture's standard output holds the picture alone: its refusals go to standard error.
int refuse(const Options& options, const std::string& refusal, int status, FILE* out) {
    if (options.json) {
        printJsonRefusal(refusal, status, out);
    } else {
        std::fputs(refusal.c_str(), options.svg ? stderr : out);
    }
    return status;
}

int report(const Options& options, FILE* out) {
    if (options.diff) {
        return options.json ? diffImageFilesAsJson(options.paths[0], options.paths[1], out)
                            : diffImageFiles(options.paths[0], options.paths[1], out);
    }
    bool badCode = false;
    int status = options.svg    ? reportImageFileAsSvg(options.paths[0], out, stderr, &badCode)
                 : options.json ? reportImageFileAsJson(options.paths[0], out, &badCode)
                                : reportImageFile(options.paths[0], out, &badCode);
    if (status == kExitSuccess && options.strict && badCode) {
        return kExitBadCode;
    }
    return status;
}

} // namespace

int run(int argc, char** argv, FILE*, FILE* out) {
    if (kit::answerInfoRequest(kit::firstArgumentInfoRequest(argc, argv), out, "drvlens",
                               printHelp)) {
        return kExitSuccess;
    }
    const Options options = readOptions(argc, argv);
    // The picture is a form of its own: neither JSON nor a comparison.
    if (options.svg && (options.json || options.diff)) {
        std::fputs(kSvgUsageMessage, out);
        return kExitUsage;
    }
    // --strict judges one image; the comparison's own status already fails a build step.
    if (options.diff && (options.strict || options.paths[1] == nullptr)) {
        return refuse(options, kDiffUsageMessage, kExitUsage, out);
    }
    if (options.paths[0] == nullptr) {
        return refuse(options, options.svg ? kSvgUsageMessage : kUsageMessage, kExitUsage, out);
    }
    // The scanner reports its own shortage; this catches one while the file is loaded or the
    // report's tables grow, so that no input ends in an abort.
    try {
        return report(options, out);
    } catch (const std::bad_alloc&) {
        return refuse(options, kOutOfMemoryMessage, kExitOutOfMemory, out);
    }
}

} // namespace drvlens
