// One board's configuration screen and the keyboard helpers it shares with the main program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "net_platform.h"

// Cursor home, then erase to the end of the screen.
void clearScreen(FILE* out);

// Discards the rest of the typed line, its newline included. Returns 0, or EOF when the input
// ended before a newline came.
int myflush(FILE* in);

// 1 when every part is at most 255 and the parts are not all 255, else 0.
char IPaddr_verified(const uint16_t* ipaddr);

enum class MenuExit { Back, EndOfInput };

// Shows and edits board-list slot `index` until the user types b, B, q or Q (Back) or the input
// ends (EndOfInput).
MenuExit configBoard(FILE* in, FILE* out, int index, const NetAddress* addr);
