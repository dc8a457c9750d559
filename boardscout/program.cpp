/*
 * Runs the program from the command line to the chosen mode, in a fixed order. Information
 * requests are answered first. Then the socket layer is started, usage problems and the -if choice
 * are settled, and an -apply file is read and checked. Only after all that is the socket opened
 * and the mode run. With -csv or -json, the document keeps the caller's `out` while every message
 * moves to standard error. The interactive mode loops between discovery, the board list and one
 * board's menu until the user quits or the input ends.
 */
#include "program.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classic/board_list.h"
#include "classic/discovery.h"
#include "classic/menu.h"
#include "classic/transport.h"
#include "command_line.h"
#include "common/cli.h"
#include "exit_status.h"
#include "fleet/change_mode.h"
#include "fleet/fleet_mode.h"
#include "fleet/watch_mode.h"
#include "wire/interface_choice.h"

namespace boardscout {

// The table is static, so its kMaxNetInterfaces entries are not on the stack. It is filled only
// when -if is given.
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
    // Unknown and None get the general text. settleInterface prints its own message for Unknown.
    return "cannot be used";
}

// Runs -if before any socket: "list" prints the usable interfaces; otherwise the interface named
// is checked and kept in `chosen`. True to go on; false to end the program with `exitStatus`.
static bool settleInterface(FILE* out, const char* interfaceName, NetInterface* chosen,
                            int* exitStatus) {
    const int count = netListInterfaces(interfaces, kMaxNetInterfaces);
    if (count < 0) {
        // A failed listing ends the run before any socket exists.
        fprintf(out, "boardscout: cannot read the network interfaces: %s\n", netLastErrorText());
        *exitStatus = kExitStartFailed;
        return false;
    }
    if (strcmp(interfaceName, "list") == 0) {
        printUsableInterfaces(out, interfaces, count);
        *exitStatus = kExitSuccess;
        return false;
    }
    const InterfaceProblem problem = chooseInterface(interfaces, count, interfaceName, chosen);
    if (problem == InterfaceProblem::None) {
        return true;
    }
    *exitStatus = kExitUsage;
    if (problem == InterfaceProblem::Unknown) {
        // %.60s limits the echoed name to 60 characters.
        fprintf(out,
                "boardscout: no network interface is named or has the address '%.60s'; "
                "-if list shows them\n",
                interfaceName);
    } else {
        // For the other problems, the message uses the name that chooseInterface left in `chosen`.
        fprintf(out, "boardscout: network interface %s %s\n", chosen->name,
                interfaceProblemText(problem));
    }
    return false;
}

static int listingStatus(FILE* out, int addressesPrinted) {
    fflush(out);
    // Success requires at least one printed address; an empty listing ends with kExitNoAddress.
    return addressesPrinted > 0 ? kExitSuccess : kExitNoAddress;
}

static int runInteractive(FILE* in, FILE* out, const NetAddress* addr) {
    for (;;) {
        // Discovery runs again on every pass, so the list is fresh after returning from a board's
        // menu.
        discoverBoards(out, addr);
        listBoards(out);
        fprintf(out, "\n Select Board # from list, or q to quit ->");
        fflush(out);
        // At most two characters, after any white space and empty lines; the rest of the line
        // is discarded, so 123 selects board 12.
        char instr[3] = {};
        // When no token comes before the input ends, the program stops with kExitInputEnded.
        if (fscanf(in, "%2s", instr) != 1) {
            return kExitInputEnded;
        }
        const bool inputEnded = myflush(in) == EOF;
        // q is handled before the end-of-input check, so a last "q" with no newline after it still
        // quits with success.
        if (instr[0] == 'q' || instr[0] == 'Q') {
            clearScreen(out);
            return kExitSuccess;
        }
        if (inputEnded) {
            return kExitInputEnded;
        }
        // atoi gives 0 for a non-number, so "ab" yields index -1. Like a number past the end of
        // the list, that simply redraws the list. Typing "3" opens slot 2.
        const int boardIndex = atoi(instr) - 1;
        if (boardIndex >= 0 && boardIndex < numBoardsDiscovered &&
            configBoard(in, out, boardIndex, addr) == MenuExit::EndOfInput) {
            return kExitInputEnded;
        }
        clearScreen(out);
    }
}

int run(int argc, char** argv, FILE* in, FILE* out, RunRecord* record) {
    // A null `record` is pointed at this local, so the code below can write through it without
    // checks.
    RunRecord unused;
    if (record == nullptr)
        record = &unused;
    // Answered before the socket layer starts: nothing is created, sent or cleared.
    if (kit::answerInfoRequest(kit::anyArgumentInfoRequest(argc, argv), out, "boardscout",
                               printHelp)) {
        fflush(out);
        return kExitSuccess;
    }
    Options options;
    std::vector<std::string> problems;
    const bool readable = readCommandLine(argc, argv, &options, problems);
    // -csv, -json: standard output holds the document alone, every message goes to stderr.
    FILE* const document = out;
    // The original stream is kept in `document` before `out` is swapped, so the fleet modes still
    // write their document to standard output.
    if (options.document)
        out = stderr;
    // The socket layer starts before usage problems are reported, so a start failure is reported
    // in their place.
    if (startSocketLayer() != 0) {
        fprintf(out, "error initializing winsock\n");
        fflush(out);
        return kExitStartFailed;
    }
    if (!readable) {
        for (const std::string& problem : problems)
            fprintf(out, "boardscout: %s\n", problem.c_str());
        fflush(out);
        return kExitUsage;
    }
    // The listings of -ip and -mac discover quietly.
    list_ips = options.ip ? 1 : 0;
    list_ipbymac = options.macGiven ? 1 : 0;
    NetInterface chosen{};
    int status = kExitSuccess;
    // This runs only with -if. When it returns false, the run ends with the status it set, which
    // is success for "list".
    if (options.interfaceName != nullptr &&
        !settleInterface(out, options.interfaceName, &chosen, &status)) {
        fflush(out);
        return status;
    }
    ChangeOptions& changes = options.changes;
    std::string changeProblem;
    // The whole file is read and checked before the socket is made: a bad record sends nothing.
    if (changes.source == ChangeSource::Apply && !loadApplyFile(&changes, in, changeProblem)) {
        fprintf(out, "boardscout: %s\n", changeProblem.c_str());
        fflush(out);
        return kExitUsage;
    }
    if (options.mode == Mode::Interactive) {
        // The screen is cleared before the socket is opened, so a socket error message stays
        // visible.
        clearScreen(out);
    }
    NetAddress broad_addr{};
    const int opened =
        openTransport(&broad_addr, options.interfaceName != nullptr ? &chosen : nullptr);
    // kNoInterfaceBinding is tested before the general negative result, so that its message can
    // name the interface.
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
    // Flushing here puts every earlier message ahead of the mode's own output.
    fflush(out);
    switch (options.mode) {
    case Mode::Set:
    case Mode::Apply:
        // Set and Apply receive options.mac as it stands. The other fleet modes receive null when
        // no -mac was given.
        return runChangeMode(changes, options.fleet, sockfd, broad_addr, options.mac, out,
                             &record->boardsChanged);
    case Mode::All:
        return runFleetMode(options.fleet, sockfd, broad_addr,
                            options.macGiven ? options.mac : nullptr, document, out);
    case Mode::Check:
        return runCheckMode(options.fleet, sockfd, broad_addr,
                            options.macGiven ? options.mac : nullptr, document, out);
    case Mode::Watch:
        return runWatchMode(options.fleet, sockfd, broad_addr,
                            options.macGiven ? options.mac : nullptr, document, out);
    case Mode::LookupMac: // -mac wins over -ip
        return listingStatus(out, printMACLookup(out, &broad_addr, options.mac));
    case Mode::ListIps:
        // The IP listing is also given stderr, beside `out`.
        return listingStatus(out, printIPListing(out, stderr, &broad_addr));
    case Mode::Interactive:
    // Both of these fall out of the switch into the interactive loop below.
    case Mode::InterfaceList:
        break;
    }
    status = runInteractive(in, out, &broad_addr);
    fflush(out);
    return status;
}

} // namespace boardscout
