// The -mac option's value: a board's MAC address in one of its written forms.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads a MAC address into `mac` and returns the groups read. Twelve hexadecimal digits (as the
// board list prints it) and six groups of one or two digits between "-" give six bytes; any other
// text is read as groups between ":", each by the rules of strtol (base 16, low 8 bits kept), at
// most six. Bytes of `mac` past the groups read are left as they are.
int parseMacArgument(const char* text, uint8_t* mac);

// Reads the value given after "-mac" into `mac` (six bytes). A value without any hexadecimal digit,
// or of fewer than six groups, names no board: false, `mac` unchanged, and the problem (no program
// name, no line end) in `problem`.
bool readMacArgument(const char* text, uint8_t* mac, char* problem, size_t problemSize);
