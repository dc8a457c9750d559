// Scripted changes of a board's settings, apart from any socket: the -set arguments and the
// -apply file read and checked, the set requests one board needs given what it reports, the check
// of what it reports afterwards, and the result lines.
//
// Every setting's value is kept as settings/setting.h keeps it: the bytes a board reports it in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/board_record.h"
#include "settings/setting.h"
#include "wire/datagram.h"

// The settings a board is to take, by key; a key without a value is left as the board has it.
struct WantedSettings {
    std::optional<std::string> value[kSettingKeys];
};

// Reads one -set argument, KEY=VALUE, into `wanted`. Addresses are four decimal numbers between
// dots, each at most 255, and not 255.255.255.255; a netmask must be contiguous; DHCP is on or
// off; a name has at most 40 bytes and a domain at most 67, without control characters, and may
// be empty. An unknown or repeated key is refused too. False with `problem` (naming the argument;
// no program name, no line end) when the argument is refused.
bool parseSetArgument(std::string_view argument, WantedSettings& wanted, std::string& problem);

// The largest -apply file read: several times any fleet's listing.
inline constexpr size_t kApplyFileMaxBytes = 8u << 20;

// Reads the -apply file, or standard input (`in`) for "-", whole. False with `problem` (naming the
// file) when it cannot be opened or read or is larger than kApplyFileMaxBytes.
bool readApplyFile(const char* path, FILE* in, std::string& bytes, std::string& problem);

// How messages name the -apply file: its path, or "standard input" for "-".
std::string applyFileLabel(const char* path);

// One board's record of an -apply file.
struct ApplyRow {
    size_t line = 0; // the file line on which the record starts
    uint8_t mac[kMacBytes] = {};
    // Names and domains are taken as they are, addresses as four numbers 0 to 255: whether they
    // may be set is checked only where they differ from what the board reports (planApplyRow),
    // so that a board's listing can be applied back whatever the board reports.
    WantedSettings wanted;
};

// Reads an -apply file: CSV with a header of -all -csv's columns (mac, ip, netmask, dhcp, gateway,
// dns, name, domain, security, conflict), mac required, the others in any subset and order,
// security and conflict ignored, an empty cell leaving that setting as it is. One leading ' is taken off every cell
// (the mark the listing puts before text a spreadsheet would evaluate). A leading UTF-8 byte order mark is
// skipped. False with `problem` ("<label> line N: ...", a refused value shown as ip '10.0.0.300')
// for a malformed record, an unknown or repeated column, no mac column, a missing, malformed or
// repeated MAC address, an address that is not four numbers 0 to 255, or a DHCP value other than
// on and off; `rows` then holds the records before it.
bool parseApplyFile(std::string_view bytes, const std::string& label, std::vector<ApplyRow>& rows,
                    std::string& problem);

// One wanted setting of one board.
struct SettingStep {
    SettingKey key = SettingKey::Ip;
    std::string before; // what the board reported when the plan was made
    std::string after;  // what it is to report
    bool send = false;  // false: the board already reports `after`
    SetRequest request; // when `send`
};

struct BoardPlan {
    std::vector<SettingStep> steps; // in SettingKey order, one per wanted setting
};

enum class PlanResult {
    Ready,   // `plan` holds the steps
    Unread,  // the board's reply for a wanted setting was not read
    Refused, // a changed value breaks -set's rules; `problem` says so:
             // name 'plant\x07': holds a control character
};

// The steps that bring `current` to `wanted`. A value equal to what the board reports is
// unchanged whatever it holds (a name of control characters, a netmask that is not contiguous);
// one that differs must pass -set's checks.
PlanResult planBoard(const WantedSettings& wanted, const BoardRecord& current, BoardPlan& plan,
                     std::string& problem);
// planBoard for a row of the -apply file; a refusal names the file line ("<label> line N: ...").
PlanResult planApplyRow(const ApplyRow& row, const std::string& label, const BoardRecord& current,
                        BoardPlan& plan, std::string& problem);

// `record` as the board will report it once it has taken every step of `plan` that sends.
void applyPlannedValues(const BoardPlan& plan, BoardRecord& record);

enum class SettingCheck { Holds, Differs, Unread };

// Whether the board, as read back into `readBack`, reports the step's new value.
SettingCheck checkSetting(const SettingStep& step, const BoardRecord& readBack);

enum class BoardOutcome { Unchanged, WouldChange, Changed, Failed, NotFound, Interrupted };

// Which steps printBoardResult shows: all of them, or only those that send (a fleet's file lists
// every setting of every board, and the changes would drown among the settings that hold).
enum class ResultLines { All, ChangesOnly };

// Prints one line per step (ResultLines::All) or per step that sends, each prefixed with the
// board's MAC address (twelve digits and a blank) when `mac` is not null:
//   ip 10.0.0.7 unchanged
//   ip 10.0.0.5 -> 10.0.0.7 would change                      (dryRun)
//   ip 10.0.0.5 -> 10.0.0.7 ok
//   ip 10.0.0.5 -> 10.0.0.7 NOT TAKEN (board reports 10.0.0.5)
//   ip 10.0.0.5 -> 10.0.0.7 NOT VERIFIED (no answer from the board)
// DHCP shows as on/off, a name or domain in single quotes with control characters as \xNN.
// `readBack` is what the board reported after the last send (null: not read); it is not looked at
// in a dry run. Returns the board's outcome: Unchanged when nothing was to be sent, else
// WouldChange (dryRun), Changed when every step holds, Failed otherwise.
// `interruptedSent`, for a run that an interrupt ended before the board was done, holds one flag
// per step: whether its set request went out. A step that does not hold then shows
//   ip 10.0.0.5 -> 10.0.0.7 SENT, NOT VERIFIED (interrupted)
//   ip 10.0.0.5 -> 10.0.0.7 NOT SENT (interrupted)
// and the outcome is Interrupted.
BoardOutcome printBoardResult(FILE* out, const uint8_t* mac, const BoardPlan& plan,
                              const BoardRecord* readBack, bool dryRun, ResultLines lines,
                              const std::vector<bool>* interruptedSent = nullptr);

// "0090c2010b0c not found" or "0090c2010b0c could not be read", for a listed board that this
// run's discovery did not find or whose settings could not be read (nothing is sent to it).
void printBoardNotFound(FILE* out, const uint8_t* mac);
void printBoardUnread(FILE* out, const uint8_t* mac);
// "0090c2010b0c REFUSED (two devices answer for this MAC address; -force sends anyway)".
void printBoardRefused(FILE* out, const uint8_t* mac);

struct ChangeTally {
    size_t changed = 0; // in a dry run: would change
    size_t unchanged = 0;
    size_t failed = 0;
    size_t notFound = 0;
    size_t interrupted = 0;
};

void tallyBoard(ChangeTally& tally, BoardOutcome outcome);

// "boards: 2 changed, 5 unchanged, 1 failed, 0 not found", or "2 would change" in a dry run;
// ", 3 interrupted" after it when `interrupted`.
void printChangeSummary(FILE* out, const ChangeTally& tally, bool dryRun, bool interrupted = false);
