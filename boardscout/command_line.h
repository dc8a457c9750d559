// boardscout's command line, read in one pass into one record: the mode and the values of its
// options. kOptionTable says which option goes with which mode; --help, the manual page and the
// bash completion are held to it by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/change_mode.h"
#include "fleet/fleet_mode.h"
#include "wire/datagram.h"

namespace boardscout {

enum class Mode : uint8_t {
    Interactive,   // no mode option: the board list and the menu
    ListIps,       // -ip
    LookupMac,     // -mac MAC alone (or with -ip)
    All,           // -all
    Check,         // -check
    Set,           // -mac MAC -set KEY=VALUE...
    Apply,         // -apply FILE
    InterfaceList, // -if list, outside -all, -set and -apply
    Watch,         // -watch
};

// The interactive mode, -ip and the -mac lookup ignore words they do not know, as they always
// have; every other mode refuses them.
bool ignoresUnknownWords(Mode mode);

// A set of modes, one bit each.
using ModeSet = uint32_t;
constexpr ModeSet modeBit(Mode mode) {
    return ModeSet{1} << static_cast<unsigned>(mode);
}
inline constexpr ModeSet kEveryMode = 0x1FF;

// One option of the command line.
struct OptionRule {
    const char* name;      // "-rate"
    const char* valueName; // how --help names its value ("R"), or null for a switch
    ModeSet modes;         // the modes it goes with
    bool repeatable;       // may stand more than once (-set)
};

// Every option, in the order --help and the completion list them. To add an option: a row here,
// a field in Options and its reading in readOption (command_line.cpp), then --help, the manual
// page and completion/boardscout (the tests say what is missing).
inline constexpr OptionRule kOptionTable[] = {
    {"-ip", nullptr,
     modeBit(Mode::ListIps) | modeBit(Mode::LookupMac) | modeBit(Mode::InterfaceList), false},
    {"-mac", "MAC",
     modeBit(Mode::LookupMac) | modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Set) |
         modeBit(Mode::InterfaceList) | modeBit(Mode::Watch),
     false},
    {"-if", "INTERFACE", kEveryMode, false},
    {"-all", nullptr, modeBit(Mode::All), false},
    {"-check", nullptr, modeBit(Mode::Check), false},
    {"-csv", nullptr, modeBit(Mode::All) | modeBit(Mode::Check), false},
    {"-json", nullptr, modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Watch), false},
    {"-rate", "R",
     modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Set) | modeBit(Mode::Apply) |
         modeBit(Mode::Watch),
     false},
    {"-retries", "N",
     modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Set) | modeBit(Mode::Apply) |
         modeBit(Mode::Watch),
     false},
    {"-q", nullptr,
     modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Set) | modeBit(Mode::Apply), false},
    {"-set", "KEY=VALUE", modeBit(Mode::Set), true},
    {"-dry-run", nullptr, modeBit(Mode::Set) | modeBit(Mode::Apply), false},
    {"-force", nullptr, modeBit(Mode::Set) | modeBit(Mode::Apply), false},
    {"-apply", "FILE", modeBit(Mode::Apply), false},
    {"-watch", nullptr, modeBit(Mode::Watch), false},
    {"-interval", "S", modeBit(Mode::Watch), false},
    {"-missed", "K", modeBit(Mode::Watch), false},
    {"-prom", "FILE", modeBit(Mode::All) | modeBit(Mode::Check) | modeBit(Mode::Watch), false},
};

// The row of `word`, or null when it is no option.
const OptionRule* findOption(const char* word);

// Everything the command line says.
struct Options {
    Mode mode = Mode::Interactive;
    bool ip = false;                     // -ip
    bool macGiven = false;               // -mac
    uint8_t mac[kMacBytes] = {};         // -mac's board, first byte first
    const char* interfaceName = nullptr; // -if: a name, an IPv4 address or "list"
    bool document = false; // -csv, -json or -watch: stdout holds the document or events only
    FleetOptions fleet; // -all, -csv, -json, -rate, -retries, -q, -watch, -interval, -missed, -prom
    ChangeOptions changes;               // -set, -apply, -dry-run
};

// The usage lines, a summary and the pointer to the manual page.
void printHelp(FILE* out);

// Reads argv[1] on into `options`. A usage error gives false with one line per problem in
// `problems` (no program name, no line end): a missing or bad value, options that do not go
// together, and, outside the modes that ignore them, an unknown word, a value without its option,
// an option given twice where once is meant, or an option of another mode.
bool readCommandLine(int argc, char** argv, Options* options, std::vector<std::string>& problems);

} // namespace boardscout
