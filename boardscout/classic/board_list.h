// What boardscout prints as a list of boards: the interactive board list, the IP listing (-ip)
// and the MAC lookup (-mac).
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/net_platform.h"

// The two-column board list of interactive mode, and a line after it when more boards answered
// the last scan than the list holds.
void listBoards(FILE* out);
// That line alone, when more boards answered the last scan than the list holds.
void printBoardsLeftOut(FILE* out);

// The list modes: discover quietly, query, print. Each returns how many address lines it
// printed; a board whose address query failed prints the query's message and no address line.
// The IP listing says on `messages` when more boards answered than the list holds. The MAC lookup
// asks a board that is not in the full list directly, since its request names it anyway.
int printIPListing(FILE* out, FILE* messages, const NetAddress* addr);
int printMACLookup(FILE* out, const NetAddress* addr, const uint8_t* mac);
