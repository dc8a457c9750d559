// A board's MAC address: read from its written forms (the -mac option, the -apply file's mac
// column) and shown as twelve digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The MAC lookup's reading (-mac alone, with -ip, or interactive), lenient for old scripts; see
// readStrictMac for the rule of every other mode. Reads a MAC address into `mac` and returns the
// groups read. Twelve hexadecimal digits (as the board list prints it) and six groups of one or
// two digits between "-" give six bytes; any other text is read as groups between ":", each by
// the rules of strtol (base 16, low 8 bits kept), at most six. Bytes of `mac` past the groups
// read are left as they are.
int parseMacArgument(const char* text, uint8_t* mac);

// Reads the value given after "-mac" into `mac` (six bytes). A value without any hexadecimal digit,
// or of fewer than six groups, names no board: false, `mac` unchanged, and the problem (no program
// name, no line end) in `problem`.
bool readMacArgument(const char* text, uint8_t* mac, char* problem, size_t problemSize);

// The MAC rule of the modes that change or list boards (-all, -watch, -set, the -apply file):
// twelve hexadecimal digits, or six groups of one or two joined by ":" or by "-" (one kind
// throughout), nothing before or after. Unlike parseMacArgument, which the lookup keeps for old
// scripts, it takes no blank, no third digit in a group, no group past the sixth and no missing
// group, so that a typo never names another board. False leaves `mac` unchanged.
bool readStrictMac(std::string_view text, uint8_t* mac);

// readMacArgument's problems, by readStrictMac's rule.
bool readStrictMacArgument(const char* text, uint8_t* mac, char* problem, size_t problemSize);

// The MAC address as twelve lowercase digits, as every listing, line and message shows it.
std::string macDigits(const uint8_t* mac);
