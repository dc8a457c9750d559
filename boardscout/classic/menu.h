// One board's configuration screen and the keyboard helpers it shares with the main program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/net_platform.h"

// Cursor home, then erase to the end of the screen.
void clearScreen(FILE* out);

// Discards the rest of the typed line, its newline included. Returns 0, or EOF when the input
// ended before a newline came.
int myflush(FILE* in);

enum class MenuExit { Back, EndOfInput };

// Shows and edits board-list slot `index` until the user types b, B, q or Q (Back) or the input
// ends (EndOfInput).
MenuExit configBoard(FILE* in, FILE* out, int index, const NetAddress* addr);
