/*
 * Runs the driver-update dialogue and starts the loader with its answers. The file name is quoted
 * for the command interpreter first. The port number and baud rate are then read as lines from in,
 * and the two yes/no answers as single console keys; answers already set in the request are echoed
 * instead of asked. The answers form the loader's command line, which a dry run prints and which
 * otherwise goes to the command interpreter. A refused name, end of input, no terminal or an
 * interpreter that does not start each ends the run before the loader starts.
 */
#include "updater.h"

#include "console.h"
#include "process.h"

#include "common/text.h"

#include <cinttypes>

namespace {

bool isYesOrNo(char answer) {
    return answer == 'Y' || answer == 'N';
}

bool isControlCode(int code) {
    constexpr int kDelete = 0x7f;
    return code < 0x20 || code == kDelete;
}

// A seven-bit code as terminals show control keys: ^@ to ^_, ^? for Delete, else the character.
std::string caretForm(int code) {
    if (code == 0x7f)
        return "^?";
    // Codes 0x00 to 0x1f map onto '@' to '_', so 0x01 gives "^A" and 0x1b gives "^[".
    if (code < 0x20)
        return std::string("^") + static_cast<char>(code + '@');
    return std::string(1, static_cast<char>(code));
}

} // namespace

void printBanner(FILE* out) {
    fprintf(out, "\nThis program will update the preloaded drivers used by Halvex\n");
    fprintf(out, "Note that this will overwrite Halvex and the Halvex binary\n");
    fprintf(out, "will have to be reloaded. Quillmark will automatically reload\n");
    fprintf(out, "Halvex if its presence is not detected.\n\n");
    fprintf(out, "Please enter the following information so that the drivers can be\n");
    fprintf(out, "uploaded via a serial programming cable.\n\n");
}

// Keeps at most kAnswerLineSize - 1 characters but consumes the rest up to the newline, so an
// overlong answer never spills into the next question. Returns false only when input ends before
// any character; a last line without a newline is still returned.
bool readAnswerLine(FILE* in, char (&line)[kAnswerLineSize]) {
    constexpr size_t kCapacity = kAnswerLineSize - 1;
    size_t stored = 0;
    size_t lineLength = 0;
    int c = fgetc(in);
    if (c == EOF)
        return false;
    char last = '\0';
    for (; c != EOF && c != '\n'; c = fgetc(in)) {
        if (stored < kCapacity)
            line[stored++] = static_cast<char>(c);
        last = static_cast<char>(c);
        ++lineLength;
    }
    // A console line end is "\r\n": the carriage return is no part of the answer.
    if (last == '\r' && lineLength <= kCapacity)
        --stored;
    line[stored] = '\0';
    return true;
}

// Skips leading blanks and one optional sign, then reads digits up to the first other character.
// No digits, or a value outside the signed 32-bit range, gives 0, the same as an answer of zero.
int32_t parseNumber(const char* text) {
    constexpr int64_t kLargestMagnitude = int64_t{INT32_MAX} + 1;
    while (kit::isBlank(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        // Out of range already: stop before the value could grow without bound.
        if (magnitude > kLargestMagnitude)
            return 0;
    }
    int64_t value = negative ? -magnitude : magnitude;
    // A positive 2147483648 passes the loop check but is refused here; negated, it is exactly
    // INT32_MIN and is kept.
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int32_t>(value);
}

// A nonzero *value counts as given beforehand. Otherwise every line parsing to 0 brings the prompt
// back, and at end of input *value stays 0.
AskResult askNumber(FILE* out, FILE* in, const char* prompt, int32_t* value) {
    if (*value != 0) {
        fprintf(out, "%s%" PRId32 "\n", prompt, *value);
        return AskResult::Answered;
    }
    while (*value == 0) {
        fprintf(out, "%s", prompt);
        char line[kAnswerLineSize];
        if (!readAnswerLine(in, line))
            return AskResult::NoMoreInput;
        *value = parseNumber(line);
    }
    return AskResult::Answered;
}

int toUpperAscii(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

std::string keyShownAs(int key) {
    // Only the low byte counts; from 0x80 the low seven bits get an "M-" prefix, so 0x9b shows as
    // "M-^[".
    int code = key & 0xff;
    if (code >= 0x80)
        return "M-" + caretForm(code & 0x7f);
    // Enter ends the echoed line, as it always has.
    if (code == '\r')
        return "\r";
    if (isControlCode(code))
        return caretForm(code);
    return std::string(1, static_cast<char>(toUpperAscii(code)));
}

AskResult askYesNo(FILE* out, const char* prompt, char* answer) {
    // Given beforehand: shown as a pressed key is, and the terminal is left alone.
    if (isYesOrNo(*answer)) {
        fprintf(out, "%s%c\n", prompt, *answer);
        return AskResult::Answered;
    }
    // A key other than y or n is stored but fails this test, so the prompt is shown again.
    while (!isYesOrNo(*answer)) {
        fprintf(out, "%s", prompt);
        int key = 0;
        switch (consoleReadKey(&key)) {
        case KeyRead::Key:
            *answer = static_cast<char>(toUpperAscii(key));
            fprintf(out, "%s\n", keyShownAs(key).c_str());
            break;
        case KeyRead::Ignored:
            fprintf(out, "\n");
            break;
        case KeyRead::Resumed:
            // The shell has written its own lines since the prompt: show the prompt afresh.
            break;
        case KeyRead::EndOfInput:
            return AskResult::NoMoreInput;
        case KeyRead::NoTerminal:
            return AskResult::NoTerminal;
        }
    }
    return AskResult::Answered;
}

std::string buildLoaderCommandLine(const char* loader, const char* file,
                                   const UpdaterSettings& settings) {
    // Any value other than 'Y' gives the minus switch.
    const char* usb = settings.converter == 'Y' ? "-usb+" : "-usb-";
    const char* verify = settings.verification == 'Y' ? "-vp+" : "-vp-";
    const char* format = "%s %s -v %s %s -s %" PRId32 ":%" PRId32;
    // The first snprintf only measures; the second writes into a string of that length, size() + 1
    // allowing for the null that std::string keeps past its characters.
    int length = snprintf(nullptr, 0, format, loader, file, usb, verify, settings.comPort,
                          settings.baudRate);
    if (length < 0)
        return std::string();
    std::string commandLine(static_cast<size_t>(length), '\0');
    snprintf(commandLine.data(), commandLine.size() + 1, format, loader, file, usb, verify,
             settings.comPort, settings.baudRate);
    return commandLine;
}

namespace {

const char* const kEndOfInputMessage =
    "\nEnd of input before all answers were given; the loader was not started.\n";

} // namespace

int runUpdater(FILE* out, FILE* in, const UpdaterRequest& request) {
    std::string file;
    std::string problem;
    // Checked before the banner, so a refused name ends the run with no question asked.
    if (!quoteForCommandInterpreter(request.file, &file, &problem)) {
        fprintf(out,
                "The file name holds %s, which the command interpreter cannot pass to the "
                "loader unchanged.\n",
                problem.c_str());
        return wireload::kExitFileNameRefused;
    }
    printBanner(out);
    UpdaterSettings settings = request.answers;
    // The baud rate is asked only once the port is answered, since || stops at the first failure.
    if (askNumber(out, in, "Enter Com port number (e.g. 1): ", &settings.comPort) !=
            AskResult::Answered ||
        askNumber(out, in, "Enter baud rate (e.g. 115200): ", &settings.baudRate) !=
            AskResult::Answered) {
        fprintf(out, "%s", kEndOfInputMessage);
        return wireload::kExitNoAnswer;
    }
    AskResult keys =
        askYesNo(out, "Is a USB to serial converter being used? (Y/N): ", &settings.converter);
    // Verification is asked only after the converter question was answered.
    if (keys == AskResult::Answered)
        keys = askYesNo(out,
                        "Verify processor during cold boot stage? (Y/N): ", &settings.verification);
    if (keys == AskResult::NoMoreInput) {
        fprintf(out, "%s", kEndOfInputMessage);
        return wireload::kExitNoAnswer;
    }
    if (keys == AskResult::NoTerminal) {
        fprintf(out, "\nNo terminal to read a key from; the loader was not started.\n");
        return wireload::kExitNoAnswer;
    }
    std::string text =
        commandInterpreterText(buildLoaderCommandLine(request.loader, file.c_str(), settings));
    if (request.dryRun) {
        fprintf(out, "%s\n", text.c_str());
        return wireload::kExitSuccess;
    }
    // Flushing hands over everything printed so far before another process starts.
    fflush(out);
    InterpreterEnding ending = runCommandInterpreter(text.c_str());
    if (!ending.started) {
        fprintf(out, "\nThe command interpreter could not be started; the loader was not "
                     "started.\n");
        return wireload::kExitInterpreterNotStarted;
    }
    if (ending.status != 0)
        fprintf(out, "\nThe loader failed (exit status %d).\n", ending.status);
    // The loader's status is returned unchanged as the exit code.
    return ending.status;
}
