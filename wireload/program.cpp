#include "program.h"

#include "updater.h"

#include "common/cli.h"

namespace wireload {

namespace {

const char* const kUsage = "Usage: wireload loader filename.bin\n";

void printHelp(FILE* out) {
    fprintf(out, "%s", kUsage);
    fprintf(out, "\n");
    fprintf(out, "Asks for the serial-link settings (COM port, baud rate, USB-to-serial\n");
    fprintf(out, "converter, processor verification during the cold boot stage), then runs the\n");
    fprintf(out, "external loader through the command interpreter as\n");
    fprintf(out,
            "\"loader filename.bin -v -usb+|-usb- -vp+|-vp- -s port:baud\" and waits for it.\n");
    fprintf(out, "The loader uploads the preloaded drivers over a serial programming cable;\n");
    fprintf(out, "its exit status becomes wireload's. Esc or Ctrl-D at a Y/N question stops.\n");
    fprintf(out, "\n");
    fprintf(out, "See the manual page: man wireload\n");
}

} // namespace

int run(int argc, char** argv, FILE* in, FILE* out) {
    switch (kit::firstArgumentInfoRequest(argc, argv)) {
    case kit::InfoRequest::Help:
        printHelp(out);
        return kExitDone;
    case kit::InfoRequest::Version:
        kit::printVersion(out, "wireload");
        return kExitDone;
    case kit::InfoRequest::None:
        break;
    }
    if (argc < 3) {
        fprintf(out, "%s", kUsage);
        return kExitUsage;
    }
    return runUpdater(out, in, argv[1], argv[2]);
}

} // namespace wireload
