#include "program.h"

#include <cstdlib>
#include <cstring>

#include "board_list.h"
#include "discovery.h"
#include "menu.h"
#include "transport.h"

uint8_t mac_addr[kMacBytes];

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
        // strtoll stops at the ":" that ends the group, as it would at the group's own end; long
        // long, since long has 32 bits on Windows and a long group would saturate there.
        const long long value = strtoll(p, nullptr, 16);
        mac[groups++] = static_cast<uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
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
