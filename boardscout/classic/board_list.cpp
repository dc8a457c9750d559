#include "classic/board_list.h"

#include <cstring>

#include "classic/discovery.h"
#include "classic/queries.h"
#include "classic/transport.h"
#include "settings/address.h"
#include "settings/mac_address.h"
#include "wire/datagram.h"

void listBoards(FILE* out) {
    // What discovery printed goes out before the list.
    fflush(out);
    fprintf(out, "\n\nTotal Zorvel Boards Discovered on Net:%d", numBoardsDiscovered);
    fprintf(out, "\n==========================================");
    fprintf(out, "\n #  - MAC address\t\t #  - MAC address");
    fprintf(out, "\n-----------------\t\t-----------------");
    for (int i = 0; i < numBoardsDiscovered; ++i) {
        // Odd board numbers open a line, even ones follow in the right column.
        fputs((i % 2 == 1) ? "\t\t" : "\n", out);
        fprintf(out, "[%d] - %s", i + 1, macDigits(boardList[i]).c_str());
    }
    fprintf(out, "\n");
    printBoardsLeftOut(out);
}

void printBoardsLeftOut(FILE* out) {
    if (moreBoardsWaiting) {
        fprintf(out,
                "More boards answered than this list holds (%d); boardscout -all lists them "
                "all.\n",
                kMaxBoards);
    }
}

// Asks board `index` for its address settings. True only when the board's own reply was taken
// into configBlock: the reply is still in configPacket right after the query.
static bool queryBoardAddress(FILE* out, int index, const NetAddress* addr) {
    return replyAccepted(getIP_Info(out, index, addr), IP_INFO_GET_PKT, index);
}

int printIPListing(FILE* out, FILE* messages, const NetAddress* addr) {
    discoverBoards(out, addr);
    int printed = 0;
    for (int i = 0; i < numBoardsDiscovered; ++i) {
        if (!queryBoardAddress(out, i, addr)) {
            continue;
        }
        // "[1]" on every line: the label of the menu's address item, not the board number.
        fprintf(out, "\n\n\t\t[1] - IP Address: %s", dottedIpv4(configBlock.ip).c_str());
        ++printed;
    }
    fflush(out);
    printBoardsLeftOut(messages);
    fflush(messages);
    return printed;
}

int printMACLookup(FILE* out, const NetAddress* addr, const uint8_t* mac) {
    discoverBoards(out, addr);
    int printed = 0;
    bool listed = false;
    for (int i = 0; i < numBoardsDiscovered; ++i) {
        if (!MAC_match(i, mac)) {
            continue;
        }
        listed = true;
        if (!queryBoardAddress(out, i, addr)) {
            continue;
        }
        fprintf(out, "%s\n", dottedIpv4(configBlock.ip).c_str());
        ++printed;
    }
    if (!listed && moreBoardsWaiting) {
        // The board may be among those past the full list: its request names it by MAC address
        // anyway, so it is asked directly, in the list's last place. The discovery answers still
        // waiting would otherwise be taken for its reply.
        const int slot = numBoardsDiscovered - 1;
        std::memcpy(boardList[slot], mac, kMacBytes);
        discardWaitingDatagrams();
        if (queryBoardAddress(out, slot, addr)) {
            fprintf(out, "%s\n", dottedIpv4(configBlock.ip).c_str());
            ++printed;
        }
    }
    return printed;
}
