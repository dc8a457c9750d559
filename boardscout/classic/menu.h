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

// 1 when every part is at most 255 and the parts are not all 255, else 0.
char IPaddr_verified(const uint16_t* ipaddr);

// Reads a typed address a.b.c.d into `parts` as fscanf's "%hu.%hu.%hu.%hu" does (blanks and line
// ends skipped before each number, a sign taken, the dots right after the numbers), except that a
// part never wraps: one above 65535, or negative and not zero, reads as 65535, which
// IPaddr_verified refuses. The parts read (0 to 4), or EOF when the input ends before the first.
int readTypedAddress(FILE* in, uint16_t parts[4]);

enum class MenuExit { Back, EndOfInput };

// Shows and edits board-list slot `index` until the user types b, B, q or Q (Back) or the input
// ends (EndOfInput).
MenuExit configBoard(FILE* in, FILE* out, int index, const NetAddress* addr);
