#include "program.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "classic/board_list.h"
#include "classic/discovery.h"
#include "classic/menu.h"
#include "classic/transport.h"
#include "command_line.h"
#include "common/cli.h"
#include "exit_status.h"
#include "fleet/change_mode.h"
#include "fleet/fleet_mode.h"
#include "wire/interface_choice.h"

namespace boardscout {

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
        *exitStatus = kExitSuccess;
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
    return addressesPrinted > 0 ? kExitSuccess : kExitNoAddress;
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
            return kExitSuccess;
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

int run(int argc, char** argv, FILE* in, FILE* out, RunRecord* record) {
    RunRecord unused;
    if (record == nullptr)
        record = &unused;
    // Answered before the socket layer starts: nothing is created, sent or cleared.
    if (kit::answerInfoRequest(kit::anyArgumentInfoRequest(argc, argv), out, "boardscout",
                               printHelp)) {
        fflush(out);
        return kExitSuccess;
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
    int status = kExitSuccess;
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
    const bool interactive = !fleet.all && !fleet.check && list_ips == 0 && list_ipbymac == 0 &&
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
        return runChangeMode(changes, fleet, sockfd, broad_addr, mac_addr, out,
                             &record->boardsChanged);
    if (fleet.all)
        return boardscout::runFleetMode(fleet, sockfd, broad_addr,
                                        list_ipbymac != 0 ? mac_addr : nullptr, document, out);
    if (fleet.check)
        return boardscout::runCheckMode(fleet, sockfd, broad_addr,
                                        list_ipbymac != 0 ? mac_addr : nullptr, document, out);
    // -mac wins over -ip.
    if (list_ipbymac != 0) {
        return listingStatus(out, printMACLookup(out, &broad_addr, mac_addr));
    }
    if (list_ips != 0) {
        return listingStatus(out, printIPListing(out, stderr, &broad_addr));
    }
    status = runInteractive(in, out, &broad_addr);
    fflush(out);
    return status;
}

} // namespace boardscout
