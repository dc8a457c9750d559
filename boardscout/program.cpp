#include "program.h"

#include <cstdlib>
#include <cstring>

#include "board_list.h"
#include "discovery.h"
#include "menu.h"
#include "transport.h"

#ifndef KIT_VERSION
#error "KIT_VERSION must be defined by the build"
#endif

uint8_t mac_addr[kMacBytes];

InfoRequest findInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return InfoRequest::Help;
        }
        if (strcmp(argv[i], "--version") == 0) {
            return InfoRequest::Version;
        }
    }
    return InfoRequest::None;
}

void printHelp(FILE* out) {
    fprintf(out,
            "Usage: boardscout [-ip | -mac MAC] [-if INTERFACE]\n"
            "\n"
            "Finds the Zorvel boards on the local network by UDP broadcast to port 9999,\n"
            "lists them by MAC address and lets you read and change a board's network\n"
            "settings. -ip prints the IP address of every board; -mac prints that of the\n"
            "board with this MAC address (0090c2010b0c, 00:90:c2:01:0b:0c or\n"
            "00-90-c2-01-0b-0c). -if sends and receives through one network interface,\n"
            "given by its name or IPv4 address; -if list shows the interfaces to choose.\n"
            "\n"
            "See the manual page: man boardscout\n");
}

void printVersion(FILE* out) {
    fprintf(out, "boardscout %s\n", KIT_VERSION);
}

int parseMacArgument(const char* text, uint8_t* mac) {
    int groups = 0;
    const char* p = text;
    while (groups < static_cast<int>(kMacBytes)) {
        // A run of ":" is one separator; ":" at either end is ignored.
        while (*p == ':') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        // strtol stops at the ":" that ends the group, as it would at the group's own end.
        const long value = strtol(p, nullptr, 16);
        mac[groups++] = static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFF);
        while (*p != '\0' && *p != ':') {
            ++p;
        }
    }
    return groups;
}

void readCommandLine(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-ip") == 0) {
            list_ips = 1;
        }
        if (strcmp(argv[i], "-mac") == 0) {
            list_ipbymac = 1;
            // The address is still compared with the options in its own turn.
            if (i + 1 < argc) {
                parseMacArgument(argv[i + 1], mac_addr);
            }
        }
    }
}

static int listingStatus(FILE* out, int addressesPrinted) {
    fflush(out);
    return addressesPrinted > 0 ? kExitDone : kExitNoAddress;
}

static int runInteractive(FILE* in, FILE* out, const NetAddress* addr) {
    for (;;) {
        discoverBoards(out, addr);
        listBoards(out);
        fprintf(out, "\n Select Board # from list, or q to quit ->");
        fflush(out);
        // At most two characters, after any white space and empty lines; the rest of the line
        // is discarded, so 123 selects board 12.
        char instr[3] = {};
        if (fscanf(in, "%2s", instr) != 1) {
            return kExitInputEnded;
        }
        const bool inputEnded = myflush(in) == EOF;
        if (instr[0] == 'q' || instr[0] == 'Q') {
            clearScreen(out);
            return kExitDone;
        }
        if (inputEnded) {
            return kExitInputEnded;
        }
        const int boardIndex = atoi(instr) - 1;
        if (boardIndex >= 0 && boardIndex < numBoardsDiscovered &&
            configBoard(in, out, boardIndex, addr) == MenuExit::EndOfInput) {
            return kExitInputEnded;
        }
        clearScreen(out);
    }
}

int runBoardscout(int argc, char** argv, FILE* in, FILE* out) {
    // Answered before the socket layer starts: nothing is created, sent or cleared.
    switch (findInfoRequest(argc, argv)) {
    case InfoRequest::Help:
        printHelp(out);
        fflush(out);
        return kExitDone;
    case InfoRequest::Version:
        printVersion(out);
        fflush(out);
        return kExitDone;
    case InfoRequest::None:
        break;
    }
    list_ipbymac = 0;
    list_ips = 0;
    if (startSocketLayer() != 0) {
        fprintf(out, "error initializing winsock\n");
        fflush(out);
        return -1;
    }
    readCommandLine(argc, argv);
    const bool interactive = list_ips == 0 && list_ipbymac == 0;
    if (interactive) {
        clearScreen(out);
    }
    NetAddress broad_addr{};
    if (openTransport(&broad_addr) < 0) {
        fprintf(out, "error creating socket\n");
        fflush(out);
        return -1;
    }
    fflush(out);
    // -mac wins over -ip.
    if (list_ipbymac != 0) {
        return listingStatus(out, printMACLookup(out, &broad_addr, mac_addr));
    }
    if (list_ips != 0) {
        return listingStatus(out, printIPListing(out, &broad_addr));
    }
    const int status = runInteractive(in, out, &broad_addr);
    fflush(out);
    return status;
}
