#include "program.h"

#include <cstdlib>
#include <cstring>

#include "board_list.h"
#include "discovery.h"
#include "fleet_mode.h"
#include "interface_choice.h"
#include "menu.h"
#include "transport.h"

#ifndef KIT_VERSION
#error "KIT_VERSION must be defined by the build"
#endif

uint8_t mac_addr[kMacBytes];
const char* interfaceArgument = nullptr;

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
    fprintf(out, "Usage: boardscout [-ip | -mac MAC] [-if INTERFACE]\n"
                 "\n"
                 "Finds the Zorvel boards on the local network by UDP broadcast to port 9999,\n"
                 "lists them by MAC address and lets you read and change a board's network\n"
                 "settings. -ip prints the IP address of every board; -mac prints that of the\n"
                 "board with this MAC address (0090c2010b0c, 00:90:c2:01:0b:0c or\n"
                 "00-90-c2-01-0b-0c). -if sends and receives through one network interface,\n"
                 "given by its name or IPv4 address; -if list shows the interfaces to choose.\n"
                 "\n"
                 "boardscout -all [-csv|-json] [-mac MAC] [-if INTERFACE] [-rate R] [-retries N]\n"
                 "lists every board's whole configuration, sorted by MAC address: a table, or\n"
                 "CSV with -csv, JSON with -json; with -mac only that board. Requests go out at\n"
                 "most R a second (default 200), and each is sent again up to N times (default\n"
                 "4) until its board answers. Exit status 4: a board did not answer every query.\n"
                 "\n"
                 "See the manual page: man boardscout\n");
}

void printVersion(FILE* out) {
    fprintf(out, "boardscout %s\n", KIT_VERSION);
}

static bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static uint8_t hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    return static_cast<uint8_t>((c | 0x20) - 'a' + 10);
}

// Twelve digits and nothing else, as the board list prints an address.
static bool readPlainMac(const char* text, uint8_t* mac) {
    for (size_t i = 0; i < 2 * kMacBytes; ++i) {
        if (!isHexDigit(text[i])) {
            return false;
        }
    }
    if (text[2 * kMacBytes] != '\0') {
        return false;
    }
    for (size_t i = 0; i < kMacBytes; ++i) {
        mac[i] = static_cast<uint8_t>(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
    }
    return true;
}

// Six groups of one or two digits between single "-".
static bool readDashedMac(const char* text, uint8_t* mac) {
    uint8_t bytes[kMacBytes];
    const char* p = text;
    for (size_t group = 0; group < kMacBytes; ++group) {
        if (group > 0 && *p++ != '-') {
            return false;
        }
        int digits = 0;
        unsigned value = 0;
        while (digits < 3 && isHexDigit(*p)) {
            value = value << 4 | hexValue(*p++);
            ++digits;
        }
        if (digits == 0 || digits > 2) {
            return false;
        }
        bytes[group] = static_cast<uint8_t>(value);
    }
    if (*p != '\0') {
        return false;
    }
    memcpy(mac, bytes, kMacBytes);
    return true;
}

// Groups between ":" (a run of ":" is one separator; ":" at either end is ignored).
static int readColonMac(const char* text, uint8_t* mac) {
    int groups = 0;
    const char* p = text;
    while (groups < static_cast<int>(kMacBytes)) {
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

int parseMacArgument(const char* text, uint8_t* mac) {
    if (readPlainMac(text, mac) || readDashedMac(text, mac)) {
        return static_cast<int>(kMacBytes);
    }
    return readColonMac(text, mac);
}

static bool hasHexDigit(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (isHexDigit(*p)) {
            return true;
        }
    }
    return false;
}

// An option where a value should be: the value was left out.
static bool isOption(const char* text) {
    return strcmp(text, "-ip") == 0 || strcmp(text, "-mac") == 0 || strcmp(text, "-if") == 0 ||
           boardscout::isFleetOption(text);
}

bool readCommandLine(int argc, char** argv, char* problem, size_t problemSize) {
    problem[0] = '\0';
    interfaceArgument = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-ip") == 0) {
            list_ips = 1;
        }
        if (strcmp(argv[i], "-mac") == 0) {
            list_ipbymac = 1;
            // The address is still compared with the options in its own turn.
            if (i + 1 >= argc || isOption(argv[i + 1])) {
                snprintf(problem, problemSize, "-mac needs a MAC address, such as 0090c2010b0c");
                return false;
            }
            if (!hasHexDigit(argv[i + 1])) {
                snprintf(problem, problemSize, "the MAC address '%.40s' has no hexadecimal digit",
                         argv[i + 1]);
                return false;
            }
            parseMacArgument(argv[i + 1], mac_addr);
        }
        if (strcmp(argv[i], "-if") == 0) {
            if (i + 1 >= argc || isOption(argv[i + 1])) {
                snprintf(problem, problemSize,
                         "-if needs an interface name or IPv4 address; -if list shows them");
                return false;
            }
            interfaceArgument = argv[i + 1];
        }
    }
    return true;
}

static NetInterface interfaces[kMaxNetInterfaces];

static const char* interfaceProblemText(InterfaceProblem problem) {
    switch (problem) {
    case InterfaceProblem::Down:
        return "is down";
    case InterfaceProblem::NoIPv4:
        return "has no IPv4 address";
    case InterfaceProblem::NoBroadcast:
        return "cannot send broadcasts";
    case InterfaceProblem::Unknown:
    case InterfaceProblem::None:
        break;
    }
    return "cannot be used";
}

// Runs -if before any socket: "list" prints the usable interfaces; otherwise the interface named
// is checked and kept in `chosen`. True to go on; false to end the program with `exitStatus`.
static bool settleInterface(FILE* out, NetInterface* chosen, int* exitStatus) {
    const int count = netListInterfaces(interfaces, kMaxNetInterfaces);
    if (count < 0) {
        fprintf(out, "boardscout: cannot read the network interfaces: %s\n", netLastErrorText());
        *exitStatus = -1;
        return false;
    }
    if (strcmp(interfaceArgument, "list") == 0) {
        printUsableInterfaces(out, interfaces, count);
        *exitStatus = kExitDone;
        return false;
    }
    const InterfaceProblem problem = chooseInterface(interfaces, count, interfaceArgument, chosen);
    if (problem == InterfaceProblem::None) {
        return true;
    }
    *exitStatus = kExitUsage;
    if (problem == InterfaceProblem::Unknown) {
        fprintf(out,
                "boardscout: no network interface is named or has the address '%.60s'; "
                "-if list shows them\n",
                interfaceArgument);
    } else {
        fprintf(out, "boardscout: network interface %s %s\n", chosen->name,
                interfaceProblemText(problem));
    }
    return false;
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
    // -csv, -json: standard output holds the document alone, every message goes to stderr.
    FILE* const document = out;
    if (boardscout::wantsFleetDocument(argc, argv))
        out = stderr;
    list_ipbymac = 0;
    list_ips = 0;
    if (startSocketLayer() != 0) {
        fprintf(out, "error initializing winsock\n");
        fflush(out);
        return -1;
    }
    char problem[160];
    boardscout::FleetOptions fleet;
    if (!readCommandLine(argc, argv, problem, sizeof problem) ||
        !boardscout::readFleetOptions(argc, argv, &fleet, problem, sizeof problem)) {
        fprintf(out, "boardscout: %s\n", problem);
        fflush(out);
        return kExitUsage;
    }
    NetInterface chosen{};
    int status = kExitDone;
    if (interfaceArgument != nullptr && !settleInterface(out, &chosen, &status)) {
        fflush(out);
        return status;
    }
    const bool interactive = !fleet.all && list_ips == 0 && list_ipbymac == 0;
    if (interactive) {
        clearScreen(out);
    }
    NetAddress broad_addr{};
    const int opened = openTransport(&broad_addr, interfaceArgument != nullptr ? &chosen : nullptr);
    if (opened == kNoInterfaceBinding) {
        fprintf(out, "boardscout: cannot send through network interface %s: %s\n", chosen.name,
                netLastErrorText());
        fflush(out);
        return -1;
    }
    if (opened < 0) {
        fprintf(out, "error creating socket\n");
        fflush(out);
        return -1;
    }
    fflush(out);
    if (fleet.all)
        return boardscout::runFleetMode(fleet, sockfd, broad_addr,
                                        list_ipbymac != 0 ? mac_addr : nullptr, document, out);
    // -mac wins over -ip.
    if (list_ipbymac != 0) {
        return listingStatus(out, printMACLookup(out, &broad_addr, mac_addr));
    }
    if (list_ips != 0) {
        return listingStatus(out, printIPListing(out, &broad_addr));
    }
    status = runInteractive(in, out, &broad_addr);
    fflush(out);
    return status;
}
