#include "program.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "board_list.h"
#include "change_mode.h"
#include "common/cli.h"
#include "discovery.h"
#include "fleet_mode.h"
#include "interface_choice.h"
#include "mac_argument.h"
#include "menu.h"
#include "transport.h"

uint8_t mac_addr[kMacBytes];
const char* interfaceArgument = nullptr;

namespace boardscout {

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
                 "boardscout -mac MAC -set KEY=VALUE... [-dry-run] [-if I] [-rate R] [-retries N]\n"
                 "boardscout -apply FILE [-dry-run] [-if INTERFACE] [-rate R] [-retries N]\n"
                 "changes settings and reads each board back until it reports them: -set for\n"
                 "one board (keys ip, netmask, gateway, dns, dhcp=on|off, name, domain; -set may\n"
                 "be repeated), -apply for the boards of a CSV file in the columns of -all -csv\n"
                 "(- for standard input; an empty cell leaves a setting as it is). -dry-run\n"
                 "sends no change and shows what would change. Exit status 4: a board is\n"
                 "missing, could not be read or did not take a value.\n"
                 "\n"
                 "See the manual page: man boardscout\n");
}

bool isOption(const char* text) {
    return strcmp(text, "-ip") == 0 || strcmp(text, "-mac") == 0 || strcmp(text, "-if") == 0 ||
           isFleetOption(text) || isChangeOption(text);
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
            if (!readMacArgument(argv[i + 1], mac_addr, problem, problemSize)) {
                return false;
            }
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
        *exitStatus = kExitStartFailed;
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

int run(int argc, char** argv, FILE* in, FILE* out) {
    // Answered before the socket layer starts: nothing is created, sent or cleared.
    if (kit::answerInfoRequest(kit::anyArgumentInfoRequest(argc, argv), out, "boardscout",
                               printHelp)) {
        fflush(out);
        return kExitDone;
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
        return kExitStartFailed;
    }
    char problem[160];
    boardscout::FleetOptions fleet;
    if (!readCommandLine(argc, argv, problem, sizeof problem) ||
        !boardscout::readFleetOptions(argc, argv, &fleet, problem, sizeof problem)) {
        fprintf(out, "boardscout: %s\n", problem);
        fflush(out);
        return kExitUsage;
    }
    boardscout::ChangeOptions changes;
    std::string changeProblem;
    if (!readChangeOptions(argc, argv, &changes, changeProblem)) {
        fprintf(out, "boardscout: %s\n", changeProblem.c_str());
        fflush(out);
        return kExitUsage;
    }
    NetInterface chosen{};
    int status = kExitDone;
    if (interfaceArgument != nullptr && !settleInterface(out, &chosen, &status)) {
        fflush(out);
        return status;
    }
    // The whole file is read and checked before the socket is made: a bad record sends nothing.
    if (changes.source == ChangeSource::Apply && !loadApplyFile(&changes, in, changeProblem)) {
        fprintf(out, "boardscout: %s\n", changeProblem.c_str());
        fflush(out);
        return kExitUsage;
    }
    const bool interactive = !fleet.all && list_ips == 0 && list_ipbymac == 0 &&
                             changes.source == ChangeSource::None;
    if (interactive) {
        clearScreen(out);
    }
    NetAddress broad_addr{};
    const int opened = openTransport(&broad_addr, interfaceArgument != nullptr ? &chosen : nullptr);
    if (opened == kNoInterfaceBinding) {
        fprintf(out, "boardscout: cannot send through network interface %s: %s\n", chosen.name,
                netLastErrorText());
        fflush(out);
        return kExitStartFailed;
    }
    if (opened < 0) {
        fprintf(out, "error creating socket\n");
        fflush(out);
        return kExitStartFailed;
    }
    fflush(out);
    if (changes.source != ChangeSource::None)
        return runChangeMode(changes, fleet, sockfd, broad_addr, mac_addr, out);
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

} // namespace boardscout
