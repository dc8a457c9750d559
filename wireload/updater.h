// The serial driver updater dialogue: the banner, the four questions and the loader command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "wireload/exit_status.h"

// The answers gathered by the dialogue; 0 and 'X' mean that no valid answer has been given yet.
struct UpdaterSettings {
    int32_t comPort = 0;
    int32_t baudRate = 0;
    char converter = 'X';
    char verification = 'X';
};

// One run as the command line asks for it: the loader, the file handed to it, the answers given
// as options (the rest still 0 or 'X', to be asked), and whether the loader command line is only
// printed instead of run.
struct UpdaterRequest {
    const char* loader = nullptr;
    const char* file = nullptr;
    UpdaterSettings answers;
    bool dryRun = false;
};

// An answer line holds at most 15 typed characters and the terminating zero.
constexpr size_t kAnswerLineSize = 16;

enum class AskResult { Answered, NoMoreInput, NoTerminal };

void printBanner(FILE* out);

// Reads one line from `in` up to and including its newline. The newline, and a carriage return
// just before it, are not stored; characters beyond the 15th are consumed and dropped. A last line
// without a newline still counts. Returns false at the end of input with no character read.
bool readAnswerLine(FILE* in, char (&line)[kAnswerLineSize]);

// Leading white space, one optional sign, decimal digits up to the first non-digit. No digits, or
// a value outside the signed 32-bit range, give 0, the value that means "ask again".
int32_t parseNumber(const char* text);

// Asks with `prompt` until a line gives a number other than 0. A number given beforehand (not 0)
// is shown after the prompt instead, as a typed answer appears, and nothing is read.
AskResult askNumber(FILE* out, FILE* in, const char* prompt, int32_t* value);

// Lower-case ASCII letters become upper case; every other code stays as it is.
int toUpperAscii(int c);

// How a key press that is not an answer is shown after the prompt: a printable ASCII key in upper
// case, Enter as the line end it is, any other code in caret form (^A, ^?, and M- before the
// form of the low seven bits for codes from 128), so no raw control byte reaches the terminal.
std::string keyShownAs(int key);

// Asks with `prompt` until a key press means Y or N, showing each other key as keyShownAs says and
// asking again; an arrow or function key shows nothing and asks again. NoMoreInput at Esc or the
// end-of-input key; NoTerminal when there is no terminal to read a key from. An answer given
// beforehand (Y or N) is shown after the prompt instead, and no key is read.
AskResult askYesNo(FILE* out, const char* prompt, char* answer);

// "loader file -v -usb± -vp± -s port:baud", built whole whatever the length of its arguments.
std::string buildLoaderCommandLine(const char* loader, const char* file,
                                   const UpdaterSettings& settings);

// The dialogue and the loader run: file name check, banner, the questions not answered yet, then
// the loader run, or for a dry run the loader command line printed as the command interpreter
// would get it. Returns the exit status: the loader's once it has run.
int runUpdater(FILE* out, FILE* in, const UpdaterRequest& request);
