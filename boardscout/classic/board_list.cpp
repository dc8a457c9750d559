#include "classic/board_list.h"

#include <cstring>

#include "classic/discovery.h"
#include "classic/queries.h"
#include "classic/transport.h"
#include "wire/datagram.h"

int ctoi(int c) {
    return c;
}

void printAddress(FILE* out, const char* format, const uint8_t* address) {
    fprintf(out, format, static_cast<unsigned>(ctoi(address[0])),
            static_cast<unsigned>(ctoi(address[1])), static_cast<unsigned>(ctoi(address[2])),
            static_cast<unsigned>(ctoi(address[3])));
}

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
        const uint8_t* mac = boardList[i];
        fprintf(out, "[%d] - %02x%02x%02x%02x%02x%02x", i + 1, mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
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
        printAddress(out, "\n\n\t\t[1] - IP Address: %u.%u.%u.%u", configBlock.ipAddr);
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
        printAddress(out, "%u.%u.%u.%u\n", configBlock.ipAddr);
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
            printAddress(out, "%u.%u.%u.%u\n", configBlock.ipAddr);
            ++printed;
        }
    }
    return printed;
}
