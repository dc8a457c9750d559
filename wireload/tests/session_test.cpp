// wireload end to end: the built program on a pseudo-terminal of its own, answers typed into it,
// and the stand-in loader recording the arguments it was started with.
#include "child_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "testsupport/temp_folder.h"

namespace {

// Printed before the first question in every run that reaches the questions, including runs in
// which options answer all four.
const std::string kBanner = "\nThis program will update the preloaded drivers used by Halvex\n"
                            "Note that this will overwrite Halvex and the Halvex binary\n"
                            "will have to be reloaded. Quillmark will automatically reload\n"
                            "Halvex if its presence is not detected.\n\n"
                            "Please enter the following information so that the drivers can be\n"
                            "uploaded via a serial programming cable.\n\n";
// Each prompt ends in a space with no newline; the newline that follows it in a transcript comes
// from the terminal's echo of a typed line or from wireload after a key.
const std::string kComPrompt = "Enter Com port number (e.g. 1): ";
const std::string kBaudPrompt = "Enter baud rate (e.g. 115200): ";
const std::string kConverterPrompt = "Is a USB to serial converter being used? (Y/N): ";
const std::string kVerifyPrompt = "Verify processor during cold boot stage? (Y/N): ";
// Printed when input ends before the last answer; the run then exits with 1 and starts no loader.
const std::string kEndOfInputMessage =
    "\nEnd of input before all answers were given; the loader was not started.\n";
// Printed when a key question is left and there is no controlling terminal to read it from; the
// run exits with 1.
const std::string kNoTerminalMessage =
    "\nNo terminal to read a key from; the loader was not started.\n";
// The whole transcript of a refused command line, and the first line of the help text.
const std::string kUsage = "Usage: wireload [-n] [-s port:baud] [-usb+|-usb-] [-vp+|-vp-] [--]\n"
                           "                loader filename.bin\n";

using Lines = std::vector<std::string>;

// Counts overlapping matches as well, since each search resumes one character after the start of
// the previous match: "aaa" holds "aa" twice. Used to count how often a question was asked.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Types each line after its prompt has appeared.
void answerLines(ChildSession* run, const std::string& prompt, const Lines& lines) {
    // An ASSERT here returns only from this helper, so a prompt that never appears stops the
    // typing but the calling test goes on to its own checks.
    for (const std::string& line : lines) {
        ASSERT_TRUE(waitForText(run, prompt)) << run->transcript;
        typeText(run, line + "\n");
    }
}

// Presses each key once the prompt is shown and the terminal waits for a single key.
void pressKeys(ChildSession* run, const std::string& prompt, const std::string& keys) {
    // Waiting for single-key mode as well as the prompt means the key is read as a key press and
    // not as typed-ahead line input.
    for (char key : keys) {
        ASSERT_TRUE(waitForText(run, prompt)) << run->transcript;
        ASSERT_TRUE(waitForSingleKeyMode(run)) << run->transcript;
        typeText(run, std::string(1, key));
    }
}

// The questions come in this order; an empty list or string types nothing for that question, as
// when an option already answers it.
void answerAll(ChildSession* run, const Lines& com, const Lines& baud,
               const std::string& converterKeys, const std::string& verifyKeys) {
    answerLines(run, kComPrompt, com);
    answerLines(run, kBaudPrompt, baud);
    pressKeys(run, kConverterPrompt, converterKeys);
    pressKeys(run, kVerifyPrompt, verifyKeys);
}

// Each test runs wireload in a fresh temporary folder, with the loader recording its arguments to
// a file there; whether that file exists tells whether the loader started at all.
class WireloadSession : public ::testing::Test {
  protected:
    // Each run starts in a folder of its own that holds image.bin, a driver image the check
    // accepts, so that the dialogue is shown as it is without a warning.
    void SetUp() override {
        // Copying through rdbuf sets failbit on the output when nothing is copied, so good() also
        // fails when DRIVER_IMAGE is missing or empty.
        dir_ = folder_.path().string();
        record_ = dir_ + "/record";
        std::ifstream sample(DRIVER_IMAGE, std::ios::binary);
        std::ofstream image(dir_ + "/image.bin", std::ios::binary);
        image << sample.rdbuf();
        ASSERT_TRUE(image.good());
        // The current folder is saved for TearDown and then changed, so that the relative name
        // image.bin is found by wireload and by the loader.
        ASSERT_NE(getcwd(startDir_, sizeof startDir_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // Back out of the folder before it is removed with everything in it.
    void TearDown() override { EXPECT_EQ(chdir(startDir_), 0); }

    // Tells the recording loader where to write its arguments.
    std::vector<std::string> recordEnv() const { return {"STAND_IN_LOADER_RECORD=" + record_}; }

    // Runs wireload on a pseudo-terminal with no options, so every question is asked.
    bool start(const std::string& loader, const std::string& file = "image.bin") {
        return startOnTerminal(&session_, {WIRELOAD_BIN, loader, file}, recordEnv());
    }

    // finish reports false when wireload has not ended; the ending is then left as
    // default-constructed and the transcript is shown.
    ChildEnding finishRun() {
        ChildEnding ending;
        EXPECT_TRUE(finish(&session_, &ending)) << "still running:\n" << session_.transcript;
        return ending;
    }

    bool loaderStarted() const { return access(record_.c_str(), F_OK) == 0; }

    // One argument per line, so only arguments without a newline can be compared this way.
    Lines loaderArguments() const {
        Lines arguments;
        std::ifstream file(record_);
        for (std::string line; std::getline(file, line);)
            arguments.push_back(line);
        return arguments;
    }

    // Members are destroyed after TearDown has moved out of the folder, so the folder is removed
    // last.
    testsupport::TempFolder folder_{"wireload-test"};
    std::string dir_;
    std::string record_;
    char startDir_[4096] = {};
    ChildSession session_;
};

// Refused answers are asked again: "", "0" and "abc" for the port, "x" for the baud rate, q and
// Enter for the converter. "3 please" is taken as 3.
TEST_F(WireloadSession, WholeDialogueOnTheTerminalIsExact) {
    ASSERT_TRUE(start(STAND_IN_LOADER));
    answerAll(&session_, {"", "0", "abc", "3 please"}, {"x", "115200"}, "q\ry", "n");
    ChildEnding ending = finishRun();

    // Typed lines are echoed by the terminal; key presses only by wireload, in upper case.
    const std::string dialogue =
        kBanner + kComPrompt + "\n" + kComPrompt + "0\n" + kComPrompt + "abc\n" + kComPrompt +
        "3 please\n" + kBaudPrompt + "x\n" + kBaudPrompt + "115200\n" + kConverterPrompt + "Q\n" +
        kConverterPrompt + "\r\n" + kConverterPrompt + "Y\n" + kVerifyPrompt + "N\n";
    // The recording loader prints its argument count, then each argument in brackets.
    const std::string loaderOutput = "stand-in loader started with 6 arguments:\n"
                                     "  [image.bin]\n  [-v]\n  [-usb+]\n  [-vp-]\n  [-s]\n"
                                     "  [3:115200]\n";
    EXPECT_EQ(session_.transcript, asOnTerminal(dialogue + loaderOutput));
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.exitCode, 0);
    // The loader gets the file, -v, the converter answer, the verification answer, -s and
    // port:baud, in that order.
    EXPECT_EQ(loaderArguments(), (Lines{"image.bin", "-v", "-usb+", "-vp-", "-s", "3:115200"}));
}

struct NumberCase {
    const char* name;
    Lines com;
    Lines baud;
    const char* portAndBaud;
};

// Lets googletest print a case by its name when a test fails.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class NumberAnswers : public WireloadSession, public ::testing::WithParamInterface<NumberCase> {};

// The count of each prompt equals the lines typed for it: every refused line makes wireload ask
// once more.
TEST_P(NumberAnswers, ReachTheLoaderAsPortAndBaud) {
    const NumberCase& c = GetParam();
    ASSERT_TRUE(start(STAND_IN_LOADER));
    answerAll(&session_, c.com, c.baud, "n", "y");
    ChildEnding ending = finishRun();
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(occurrences(session_.transcript, kComPrompt), c.com.size());
    EXPECT_EQ(occurrences(session_.transcript, kBaudPrompt), c.baud.size());
    EXPECT_EQ(loaderArguments(), (Lines{"image.bin", "-v", "-usb-", "-vp+", "-s", c.portAndBaud}));
}

// 2147483648 and -2147483649 lie just beyond the int range and are asked again; "+9600" gives
// 9600. In LongLine, the first 15 characters "000000000000007" give 7, and "999" is not taken as
// an answer to the next question, since the baud prompt appears only once.
INSTANTIATE_TEST_SUITE_P(
    Lines, NumberAnswers,
    ::testing::Values(NumberCase{"LeadingBlank", {" 3"}, {"115200"}, "3:115200"},
                      NumberCase{"Negative", {"-2"}, {"115200"}, "-2:115200"},
                      NumberCase{"BeyondRangeAskedAgain",
                                 {"2147483648", "5"},
                                 {"-2147483649", "+9600"},
                                 "5:9600"},
                      // Only the first 15 characters count, and the rest is not the baud rate.
                      NumberCase{"LongLine", {"000000000000007999"}, {"9600"}, "7:9600"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// The loader is handed to the interpreter as text, so "extra" becomes the loader's first argument
// and the file its second.
TEST_F(WireloadSession, FirstArgumentWithSpaceIsSplitByTheInterpreter) {
    ASSERT_TRUE(start(std::string(STAND_IN_LOADER) + " extra"));
    answerAll(&session_, {"1"}, {"115200"}, "N", "Y");
    EXPECT_EQ(finishRun().exitCode, 0);
    EXPECT_EQ(loaderArguments(),
              (Lines{"extra", "image.bin", "-v", "-usb-", "-vp+", "-s", "1:115200"}));
}

// A file name of 604 characters still arrives as one argument.
TEST_F(WireloadSession, LongArgumentsReachTheLoaderWhole) {
    const std::string file = std::string(600, 'f') + ".bin";
    ASSERT_TRUE(start(STAND_IN_LOADER, file));
    answerAll(&session_, {"2"}, {"57600"}, "y", "y");
    EXPECT_EQ(finishRun().exitCode, 0);
    EXPECT_EQ(loaderArguments(), (Lines{file, "-v", "-usb+", "-vp+", "-s", "2:57600"}));
}

TEST_F(WireloadSession, LoaderRunsWithTheTerminalInItsNormalMode) {
    // The interpreter runs stty first, then the no-op command ":" with the rest of the line.
    const std::string terminalRecord = dir_ + "/terminal";
    // The loader text writes stty's report to a file; the file and options wireload appends become
    // arguments of ":", which ignores them.
    ASSERT_TRUE(start("stty -a >" + terminalRecord + ";:"));
    answerAll(&session_, {"1"}, {"115200"}, "n", "n");
    EXPECT_EQ(finishRun().exitCode, 0);
    std::ifstream file(terminalRecord);
    std::stringstream settings;
    settings << file.rdbuf();
    // stty -a writes a flag that is off with a leading minus, so finding the plain words icanon,
    // echo and icrnl means they are on while the loader runs.
    Lines words{std::istream_iterator<std::string>(settings), {}};
    for (const char* flag : {"icanon", "echo", "icrnl"})
        EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << flag;
}

// A loader that cannot be found gives the interpreter's 127, and a loader killed by a signal gives
// 128 plus the signal number, as the exit status of wireload.
TEST_F(WireloadSession, ExitStatusIsTheLoaders) {
    struct Case {
        const char* name;
        std::string loader;
        std::vector<std::string> env;
        int status;
    };
    const std::string loader = STAND_IN_LOADER;
    const Case cases[] = {
        {"success", loader, {"STAND_IN_LOADER_EXIT=0"}, 0},
        {"failure", loader, {"STAND_IN_LOADER_EXIT=3"}, 3},
        {"not found", "/nonexistent/loader", {}, 127},
        {"killed", loader, {"STAND_IN_LOADER_SIGNAL=KILL"}, 128 + SIGKILL},
        {"interrupted", loader, {"STAND_IN_LOADER_SIGNAL=INT"}, 128 + SIGINT},
    };
    // These runs do not pass the recording variable, so the loader records nothing.
    for (const Case& c : cases) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, {WIRELOAD_BIN, c.loader, "image.bin"}, c.env));
        answerAll(&run, {"1"}, {"1"}, "n", "n");
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_TRUE(ending.exited) << c.name;
        EXPECT_EQ(ending.exitCode, c.status) << c.name;
        // The line comes last, after whatever the loader or the interpreter printed.
        const std::string failureLine =
            "\nThe loader failed (exit status " + std::to_string(c.status) + ").\n";
        if (c.status == 0) {
            EXPECT_EQ(run.transcript.find("The loader failed"), std::string::npos) << c.name;
        } else {
            // Checked first, so that the size subtraction below cannot wrap around and make substr
            // throw.
            ASSERT_GE(run.transcript.size(), asOnTerminal(failureLine).size()) << c.name;
            EXPECT_EQ(
                run.transcript.substr(run.transcript.size() - asOnTerminal(failureLine).size()),
                asOnTerminal(failureLine))
                << c.name << ":\n"
                << run.transcript;
        }
    }
}

// The preloaded library makes starting /bin/sh fail as if it were missing, while wireload itself
// still runs.
TEST_F(WireloadSession, InterpreterThatCannotBeStartedIsReported) {
    // A sanitized build checks that its runtime is loaded first; the preloaded stand-in comes
    // first.
    const char* sanitizerOptions = getenv("ASAN_OPTIONS");
    // Appends to any options already set, with ":" as their separator.
    std::string asanOptions = std::string("ASAN_OPTIONS=") +
                              (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                              ":verify_asan_link_order=0";
    ASSERT_TRUE(startOnTerminal(&session_, {WIRELOAD_BIN, STAND_IN_LOADER, "image.bin"},
                                {std::string("LD_PRELOAD=") + NO_INTERPRETER_PRELOAD, asanOptions,
                                 "STAND_IN_LOADER_RECORD=" + record_}));
    answerAll(&session_, {"1"}, {"1"}, "n", "n");
    ChildEnding ending = finishRun();
    const std::string dialogue = kBanner + kComPrompt + "1\n" + kBaudPrompt + "1\n" +
                                 kConverterPrompt + "N\n" + kVerifyPrompt + "N\n";
    EXPECT_EQ(session_.transcript,
              asOnTerminal(dialogue + "\nThe command interpreter could not be started; the "
                                      "loader was not started.\n"));
    // 126 and the message are the report for an interpreter that could not be started, and the
    // loader never runs.
    EXPECT_EQ(ending.exitCode, 126);
    EXPECT_FALSE(loaderStarted());
}

// Each name would run a command or expand a variable if the interpreter parsed it: a witness file
// would appear, or INJECTED would be printed followed by the home folder.
TEST_F(WireloadSession, FileReachesTheLoaderAsOneArgumentAndRunsNothing) {
    const std::string witness = dir_ + "/injected";
    const std::string files[] = {
        "my drivers;echo INJECTED $HOME.bin",
        "a;touch " + witness + ";.bin",
        "$(touch " + witness + ")",
        "`touch " + witness + "`",
        "it's'; touch " + witness + "; echo '",
        "a|touch " + witness + "&b>c<d",
        "* ?.bin [a] ~ #x \\ \"q\" {a,b} !",
        "",
        "--help",
    };
    // The record and witness are removed after each name, so every name is checked against fresh
    // files.
    for (const std::string& file : files) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, {WIRELOAD_BIN, STAND_IN_LOADER, file}, recordEnv()));
        answerAll(&run, {"1"}, {"115200"}, "n", "y");
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_EQ(ending.exitCode, 0) << file;
        EXPECT_EQ(loaderArguments(), (Lines{file, "-v", "-usb-", "-vp+", "-s", "1:115200"}))
            << file;
        EXPECT_NE(access(witness.c_str(), F_OK), 0) << file;
        EXPECT_EQ(run.transcript.find("INJECTED /"), std::string::npos) << run.transcript;
        std::remove(record_.c_str());
        std::remove(witness.c_str());
    }
}

// Each run prints only the usage and exits with 1, even when options answer all four questions; no
// question is asked and the loader is never started.
TEST_F(WireloadSession, FewerThanTwoArgumentsOrAMalformedOptionGiveTheUsage) {
    // The usage line alone: nothing is asked and nothing run, also with all four answers given.
    const Lines runs[] = {
        {WIRELOAD_BIN},
        {WIRELOAD_BIN, STAND_IN_LOADER},
        {WIRELOAD_BIN, "-n", "-s", "1:115200", "-usb-", "-vp+", STAND_IN_LOADER},
        {WIRELOAD_BIN, "-s", "115200", "-usb-", "-vp+", STAND_IN_LOADER, "image.bin"},
        {WIRELOAD_BIN, "-s", "1:0", "-usb-", "-vp+", STAND_IN_LOADER, "image.bin"},
        {WIRELOAD_BIN, "-s", "x:115200", STAND_IN_LOADER, "image.bin"},
        {WIRELOAD_BIN, "-usb-", "-vp", STAND_IN_LOADER, "image.bin"},
        {WIRELOAD_BIN, "-q", STAND_IN_LOADER, "image.bin"},
        {WIRELOAD_BIN, "-usb-", "-s"},
    };
    for (const Lines& args : runs) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, args, recordEnv()));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending));
        EXPECT_EQ(run.transcript, asOnTerminal(kUsage)) << args.size();
        EXPECT_EQ(ending.exitCode, 1);
    }
    EXPECT_FALSE(loaderStarted());
}

// The file is an executable script that creates the witness, so a blank loader that left the file
// in the command's place would run it; four forms of an empty loader are each refused first.
TEST_F(WireloadSession, AnEmptyLoaderIsAUsageErrorBeforeAnyQuestion) {
    // An executable file: handed to the interpreter as the command, it would run.
    const std::string witness = dir_ + "/injected";
    const std::string file = dir_ + "/run-me.bin";
    // The temporary stream is closed at the end of this statement, before chmod makes the script
    // executable.
    std::ofstream(file) << "#!/bin/sh\ntouch " << witness << "\n";
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    const Lines runs[] = {
        {WIRELOAD_BIN, "", file},
        {WIRELOAD_BIN, "-s", "1:9600", "-usb-", "-vp+", " \t", file},
        {WIRELOAD_BIN, "-n", "--", "", file},
        {WIRELOAD_BIN, "-s", "1:9600", "-s", "2:9600", "-usb-", "-vp+", "", file},
    };
    for (const Lines& args : runs) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, args, recordEnv()));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending));
        EXPECT_EQ(run.transcript, asOnTerminal(kUsage + "wireload: the loader is empty\n"));
        EXPECT_EQ(ending.exitCode, 1);
    }
    // The script never ran in any of the four runs.
    EXPECT_NE(access(witness.c_str(), F_OK), 0);
    std::remove(file.c_str());
}

TEST_F(WireloadSession, EndOfInputWhileANumberIsAwaitedStartsNothing) {
    ASSERT_TRUE(start(STAND_IN_LOADER));
    answerLines(&session_, kComPrompt, {"4"});
    ASSERT_TRUE(waitForText(&session_, kBaudPrompt));
    // Typed at the start of a line in line mode, Ctrl-D makes the read return nothing, which
    // wireload takes as end of input.
    typeText(&session_, "\x04"); // end of file from the terminal
    ChildEnding ending = finishRun();
    EXPECT_EQ(session_.transcript,
              asOnTerminal(kBanner + kComPrompt + "4\n" + kBaudPrompt + kEndOfInputMessage));
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_FALSE(loaderStarted());
}

// The numbers come from the pipe, so wireload reads the port and baud rate and stops only at the
// first key question.
TEST_F(WireloadSession, NoTerminalForAKeyStartsNothing) {
    // Numbers come from a pipe, and the program has no controlling terminal to read a key from.
    ASSERT_TRUE(startWithoutTerminal(&session_, {WIRELOAD_BIN, STAND_IN_LOADER, "image.bin"},
                                     "1\n115200\ny\ny\n", recordEnv()));
    ChildEnding ending = finishRun();
    // Without a terminal the transcript is what wireload printed, compared without asOnTerminal;
    // piped lines are not echoed, so the prompts follow each other.
    EXPECT_EQ(session_.transcript,
              kBanner + kComPrompt + kBaudPrompt + kConverterPrompt + kNoTerminalMessage);
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_FALSE(loaderStarted());
}

// The pseudo-terminal's input and local mode flags, to compare before and after a run.
struct TerminalModes {
    // The flags are recorded before the questions and compared after the run, to show wireload
    // left the terminal's modes as it found them.
    unsigned input = 0;
    unsigned local = 0;
    bool operator==(const TerminalModes&) const = default;
};

// An EXPECT, so an unread terminal fails the check but lets the caller go on.
TerminalModes modesOf(const ChildSession& run) {
    TerminalModes modes;
    EXPECT_TRUE(terminalFlags(run, &modes.input, &modes.local));
    return modes;
}

// In both cases wireload is expected to end by the same signal it got while in single-key mode,
// and the terminal's modes must be back as they were before the run.
TEST_F(WireloadSession, SignalWhileWaitingForAKeyRestoresTheTerminal) {
    struct Case {
        const char* how;
        int signal;
    };
    for (const Case& c : {Case{"ctrl-c", SIGINT}, Case{"kill", SIGTERM}}) {
        ChildSession run;
        ASSERT_TRUE(
            startOnTerminal(&run, {WIRELOAD_BIN, STAND_IN_LOADER, "image.bin"}, recordEnv()));
        const TerminalModes before = modesOf(run);
        answerLines(&run, kComPrompt, {"1"});
        answerLines(&run, kBaudPrompt, {"1"});
        ASSERT_TRUE(waitForText(&run, kConverterPrompt));
        ASSERT_TRUE(waitForSingleKeyMode(&run));
        // Ctrl-C typed on the terminal sends SIGINT through the terminal; SIGTERM is sent straight
        // to the process.
        if (c.signal == SIGINT)
            typeText(&run, "\x03");
        else
            kill(run.pid, SIGTERM);
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_EQ(ending.signal, c.signal) << c.how;
        // The modes are read after wireload has ended, so they show what it restored.
        EXPECT_EQ(modesOf(run), before) << c.how;
    }
    EXPECT_FALSE(loaderStarted());
}

// Esc or Ctrl-D at either key question gives the end-of-input message and exit 1, with the
// terminal restored and no loader.
TEST_F(WireloadSession, EscOrCtrlDAtAKeyQuestionEndsLikeEndOfInput) {
    struct Case {
        const char* name;
        char key;
        bool atSecondQuestion;
    };
    const Case cases[] = {{"Esc", '\x1b', false},
                          {"Ctrl-D", '\x04', false},
                          {"Esc, second question", '\x1b', true},
                          {"Ctrl-D, second question", '\x04', true}};
    for (const Case& c : cases) {
        ChildSession run;
        ASSERT_TRUE(
            startOnTerminal(&run, {WIRELOAD_BIN, STAND_IN_LOADER, "image.bin"}, recordEnv()));
        const TerminalModes before = modesOf(run);
        answerLines(&run, kComPrompt, {"1"});
        answerLines(&run, kBaudPrompt, {"1"});
        std::string dialogue =
            kBanner + kComPrompt + "1\n" + kBaudPrompt + "1\n" + kConverterPrompt;
        if (c.atSecondQuestion) {
            pressKeys(&run, kConverterPrompt, "y");
            dialogue += "Y\n" + kVerifyPrompt;
        }
        // The key goes to whichever question is being asked, so with atSecondQuestion the
        // converter has already been answered Y.
        pressKeys(&run, c.atSecondQuestion ? kVerifyPrompt : kConverterPrompt,
                  std::string(1, c.key));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_EQ(run.transcript, asOnTerminal(dialogue + kEndOfInputMessage)) << c.name;
        EXPECT_EQ(ending.exitCode, 1) << c.name;
        EXPECT_EQ(modesOf(run), before) << c.name;
    }
    EXPECT_FALSE(loaderStarted());
}

// Each press is sent in one write: the five key sequences are dropped whole and the question is
// asked again with nothing shown, while a single control byte is shown in caret form.
TEST_F(WireloadSession, KeySequencesAreIgnoredAndControlKeysShownInCaretForm) {
    ASSERT_TRUE(start(STAND_IN_LOADER));
    answerLines(&session_, kComPrompt, {"1"});
    answerLines(&session_, kBaudPrompt, {"115200"});
    // Each press is typed in one write, as a terminal sends an arrow or function key.
    const Lines presses = {"\x1b[A",    // up arrow
                           "\x1bOP",    // F1
                           "\x1b[15~",  // F5
                           "\x1b[[A",   // F1 on the Linux console
                           "\x1b[1;5C", // Ctrl+right arrow
                           "\x01",      "\x7f", "\t", "\x0b", std::string(1, '\0'), "y"};
    for (const std::string& press : presses) {
        ASSERT_TRUE(waitForText(&session_, kConverterPrompt)) << session_.transcript;
        ASSERT_TRUE(waitForSingleKeyMode(&session_));
        typeText(&session_, press);
    }
    pressKeys(&session_, kVerifyPrompt, "n");
    ChildEnding ending = finishRun();

    std::string dialogue = kBanner + kComPrompt + "1\n" + kBaudPrompt + "115200\n";
    // The five empty entries are the key sequences; then 0x01, 0x7f, tab, 0x0b and NUL show as ^A,
    // ^?, ^I, ^K and ^@, and y is the accepted answer.
    for (const char* shown : {"", "", "", "", "", "^A", "^?", "^I", "^K", "^@", "Y"})
        dialogue += kConverterPrompt + shown + "\n";
    dialogue += kVerifyPrompt + "N\n";
    const std::string loaderOutput = "stand-in loader started with 6 arguments:\n"
                                     "  [image.bin]\n  [-v]\n  [-usb+]\n  [-vp-]\n  [-s]\n"
                                     "  [1:115200]\n";
    EXPECT_EQ(session_.transcript, asOnTerminal(dialogue + loaderOutput));
    EXPECT_EQ(ending.exitCode, 0);
}

// Stopped with Ctrl-Z, wireload must give back the terminal's normal modes, then return to
// single-key mode and ask again once it is continued.
TEST_F(WireloadSession, CtrlZRestoresTheTerminalWhileStoppedAndSingleKeyModeAfter) {
    ASSERT_TRUE(
        startOnTerminalAsJob(&session_, {WIRELOAD_BIN, STAND_IN_LOADER, "image.bin"}, recordEnv()));
    const TerminalModes before = modesOf(session_);
    answerLines(&session_, kComPrompt, {"2"});
    answerLines(&session_, kBaudPrompt, {"9600"});
    ASSERT_TRUE(waitForText(&session_, kConverterPrompt));
    ASSERT_TRUE(waitForSingleKeyMode(&session_));
    // The stopped process is checked to be other than the process the session started, so the
    // checks below look at wireload itself.
    pid_t job = jobProcess(session_);
    ASSERT_GT(job, 0);
    ASSERT_NE(job, session_.pid);

    typeText(&session_, "\x1a"); // Ctrl-Z
    ASSERT_TRUE(waitUntilStopped(job)) << session_.transcript;
    // While stopped, the terminal's modes are those from before the run.
    EXPECT_EQ(modesOf(session_), before);

    // After SIGCONT the converter question is shown again, which is why kConverterPrompt appears
    // twice in a row in the expected dialogue.
    ASSERT_EQ(kill(job, SIGCONT), 0);
    ASSERT_TRUE(waitForText(&session_, kConverterPrompt)) << session_.transcript;
    ASSERT_TRUE(waitForSingleKeyMode(&session_));
    typeText(&session_, "n");
    pressKeys(&session_, kVerifyPrompt, "y");
    ChildEnding ending = finishRun();

    const std::string dialogue = kBanner + kComPrompt + "2\n" + kBaudPrompt + "9600\n" +
                                 kConverterPrompt + kConverterPrompt + "N\n" + kVerifyPrompt +
                                 "Y\n";
    const std::string loaderOutput = "stand-in loader started with 6 arguments:\n"
                                     "  [image.bin]\n  [-v]\n  [-usb-]\n  [-vp+]\n  [-s]\n"
                                     "  [2:9600]\n";
    EXPECT_EQ(session_.transcript, asOnTerminal(dialogue + loaderOutput));
    EXPECT_EQ(ending.exitCode, 0);
}

// --help or -h as the first argument prints the help whatever follows and exits with 0; --version
// prints the name and KIT_VERSION, even with "x" and "y" after it.
TEST_F(WireloadSession, HelpAndVersionOnlyAsTheFirstArgument) {
    const Lines helpRuns[] = {{WIRELOAD_BIN, "--help"},
                              {WIRELOAD_BIN, "-h"},
                              {WIRELOAD_BIN, "--help", STAND_IN_LOADER, "image.bin"}};
    for (const Lines& args : helpRuns) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, args, recordEnv()));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending));
        EXPECT_EQ(ending.exitCode, 0);
        const std::string& shown = run.transcript;
        // rfind starting at 0 tests only whether the transcript begins with the usage and an empty
        // line.
        EXPECT_EQ(shown.rfind(asOnTerminal(kUsage + "\n"), 0), 0u) << shown;
        const std::string end = asOnTerminal("\n\nSee the manual page: man wireload\n");
        ASSERT_GT(shown.size(), end.size());
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LT(line.size(), 80u) << line;
    }
    ChildSession version;
    ASSERT_TRUE(startOnTerminal(&version, {WIRELOAD_BIN, "--version", "x", "y"}, recordEnv()));
    ChildEnding ending;
    ASSERT_TRUE(finish(&version, &ending));
    EXPECT_EQ(version.transcript, asOnTerminal(std::string("wireload ") + KIT_VERSION + "\n"));
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_FALSE(loaderStarted());
}

// The options come between the program and the loader, since options after the loader are not
// read.
Lines withOptions(const Lines& options, const std::string& loader, const std::string& file) {
    Lines args{WIRELOAD_BIN};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(loader);
    args.push_back(file);
    return args;
}

// The prompts with their answers, as a typed session on a terminal shows them.
std::string answeredDialogue(const std::string& com, const std::string& baud,
                             const std::string& converter, const std::string& verify) {
    return kComPrompt + com + "\n" + kBaudPrompt + baud + "\n" + kConverterPrompt + converter +
           "\n" + kVerifyPrompt + verify + "\n";
}

// What the stand-in loader prints for the file image.bin.
std::string standInOutput(const std::string& usb, const std::string& vp,
                          const std::string& portAndBaud) {
    // Only the three answers that vary are parameters; the file is always image.bin.
    return "stand-in loader started with 6 arguments:\n  [image.bin]\n  [-v]\n  [" + usb +
           "]\n  [" + vp + "]\n  [-s]\n  [" + portAndBaud + "]\n";
}

// With all four answers given, wireload needs neither input nor a terminal, yet still prints each
// prompt followed by its answer in the form the loader gets, so "007:+9600" shows as 7 and 9600.
TEST_F(WireloadSession, AllFourAnswersGivenNeedNoTerminalAndNoInput) {
    struct Case {
        Lines options;
        Lines env;
        std::string dialogue; // the prompts with the answers shown
        Lines loaderArguments;
        int status;
    };
    const Case cases[] = {
        {{"-s", "007:+9600", "-usb+", "-vp-"},
         {},
         answeredDialogue("7", "9600", "Y", "N"),
         {"image.bin", "-v", "-usb+", "-vp-", "-s", "7:9600"},
         0},
        {{"-vp+", "-usb-", "-s", "-2:115200"},
         {},
         answeredDialogue("-2", "115200", "N", "Y"),
         {"image.bin", "-v", "-usb-", "-vp+", "-s", "-2:115200"},
         0},
        // A later answer overrides an earlier one; the loader's failure is reported as without
        // options.
        {{"-s", "1:1", "-usb+", "-vp+", "-usb-", "-s", "1:115200"},
         {"STAND_IN_LOADER_EXIT=3"},
         answeredDialogue("1", "115200", "N", "Y"),
         {"image.bin", "-v", "-usb-", "-vp+", "-s", "1:115200"},
         3},
    };
    for (const Case& c : cases) {
        ChildSession run;
        Lines env = recordEnv();
        env.insert(env.end(), c.env.begin(), c.env.end());
        // No controlling terminal, and standard input ends at once.
        ASSERT_TRUE(startWithoutTerminal(&run, withOptions(c.options, STAND_IN_LOADER, "image.bin"),
                                         "", env));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        const Lines& args = c.loaderArguments;
        // From the expected loader arguments, index 2 is the converter flag, 3 the verification
        // flag and 5 port:baud.
        std::string expected = kBanner + c.dialogue + standInOutput(args[2], args[3], args[5]);
        if (c.status != 0)
            expected += "\nThe loader failed (exit status " + std::to_string(c.status) + ").\n";
        EXPECT_EQ(run.transcript, expected);
        EXPECT_EQ(ending.exitCode, c.status);
        EXPECT_EQ(loaderArguments(), c.loaderArguments);
        std::remove(record_.c_str());
    }
}

// With all four answered, wireload leaves the terminal's input and modes alone, so a line typed
// ahead reaches the loader.
TEST_F(WireloadSession, AllFourAnswersGivenLeaveTheTerminalAlone) {
    // A line typed ahead on the terminal stays there for the loader: wireload reads no key. The
    // loader's first command reads it, then the stand-in loader takes the arguments.
    const std::string typedRecord = dir_ + "/terminal";
    // The interpreter runs read first, on the same terminal, then the recording loader with the
    // file and options.
    const std::string loader =
        "read -r typed; printf '%s' \"$typed\" >" + typedRecord + "; " + STAND_IN_LOADER;
    ASSERT_TRUE(startOnTerminal(
        &session_, withOptions({"-usb-", "-s", "3:19200", "-vp+"}, loader, "image.bin"),
        recordEnv()));
    const TerminalModes before = modesOf(session_);
    // Typed before wireload has finished; it stays unread until the loader's read.
    typeText(&session_, "y\n");
    ChildEnding ending = finishRun();
    EXPECT_EQ(ending.exitCode, 0);
    std::ifstream typedFile(typedRecord);
    std::string typed;
    std::getline(typedFile, typed);
    EXPECT_EQ(typed, "y");
    EXPECT_EQ(loaderArguments(), (Lines{"image.bin", "-v", "-usb-", "-vp+", "-s", "3:19200"}));
    EXPECT_EQ(modesOf(session_), before);
    // The terminal's own echo of the line typed ahead may come anywhere.
    std::string shown = session_.transcript;
    // Only the first echo is removed; what is left must be the banner, the answered dialogue and
    // the loader's output.
    size_t echo = shown.find("y\r\n");
    ASSERT_NE(echo, std::string::npos) << shown;
    shown.erase(echo, 3);
    EXPECT_EQ(shown, asOnTerminal(kBanner + answeredDialogue("3", "19200", "N", "Y") +
                                  standInOutput("-usb-", "-vp+", "3:19200")));
}

// In the first case -s answers both numbers and only the keys are asked, with q refused once; in
// the second the keys are given and the port "0" is refused before 5; the third mixes one answered
// key with three questions.
TEST_F(WireloadSession, QuestionsNotAnsweredByOptionsAreAsked) {
    struct Case {
        Lines options;
        Lines com, baud;      // lines typed at the number prompts
        std::string conv, vp; // keys pressed at the yes/no prompts
        std::string dialogue; // as the terminal shows it
        std::string usb, verify, portAndBaud;
    };
    const Case cases[] = {
        {{"-s", "2:9600"},
         {},
         {},
         "qn",
         "y",
         kComPrompt + "2\n" + kBaudPrompt + "9600\n" + kConverterPrompt + "Q\n" + kConverterPrompt +
             "N\n" + kVerifyPrompt + "Y\n",
         "-usb-",
         "-vp+",
         "2:9600"},
        {{"-vp-", "-usb+"},
         {"0", "5"},
         {"19200"},
         "",
         "",
         kComPrompt + "0\n" + kComPrompt + "5\n" + kBaudPrompt + "19200\n" + kConverterPrompt +
             "Y\n" + kVerifyPrompt + "N\n",
         "-usb+",
         "-vp-",
         "5:19200"},
        {{"-usb-"},
         {"1"},
         {"57600"},
         "",
         "n",
         answeredDialogue("1", "57600", "N", "N"),
         "-usb-",
         "-vp-",
         "1:57600"},
    };
    for (const Case& c : cases) {
        ChildSession run;
        ASSERT_TRUE(startOnTerminal(&run, withOptions(c.options, STAND_IN_LOADER, "image.bin"),
                                    recordEnv()));
        answerAll(&run, c.com, c.baud, c.conv, c.vp);
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_EQ(run.transcript, asOnTerminal(kBanner + c.dialogue +
                                               standInOutput(c.usb, c.verify, c.portAndBaud)));
        EXPECT_EQ(ending.exitCode, 0);
        EXPECT_EQ(loaderArguments(),
                  (Lines{"image.bin", "-v", c.usb, c.verify, "-s", c.portAndBaud}));
        std::remove(record_.c_str());
    }
}

TEST_F(WireloadSession, KeyAnswersGivenLetNumbersComeFromAPipe) {
    struct Case {
        Lines options;
        std::string input;
        std::string output; // after the banner
        int status;
        bool loaderRuns;
    };
    // Pipe input is not echoed, so "abc" being refused shows as the port prompt twice with nothing
    // between.
    const Case cases[] = {
        // Lines read from a pipe are not echoed: the next prompt follows straight on.
        {{"-usb-", "-vp+"},
         "abc\n3\n57600\n",
         kComPrompt + kComPrompt + kBaudPrompt + kConverterPrompt + "N\n" + kVerifyPrompt + "Y\n" +
             standInOutput("-usb-", "-vp+", "3:57600"),
         0,
         true},
        // The converter question is left, and no terminal is there for its key.
        {{"-s", "1:1", "-vp+"},
         "",
         kComPrompt + "1\n" + kBaudPrompt + "1\n" + kConverterPrompt + kNoTerminalMessage,
         1,
         false},
        {{"-usb-", "-vp+"}, "4\n", kComPrompt + kBaudPrompt + kEndOfInputMessage, 1, false},
    };
    for (const Case& c : cases) {
        ChildSession run;
        ASSERT_TRUE(startWithoutTerminal(&run, withOptions(c.options, STAND_IN_LOADER, "image.bin"),
                                         c.input, recordEnv()));
        ChildEnding ending;
        ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
        EXPECT_EQ(run.transcript, kBanner + c.output);
        EXPECT_EQ(ending.exitCode, c.status);
        EXPECT_EQ(loaderStarted(), c.loaderRuns);
        std::remove(record_.c_str());
    }
}

// A loader whose name begins with a dash needs "--" before it; without it the name is read as an
// unknown option and the usage is printed.
TEST_F(WireloadSession, DashDashComesBeforeALoaderWhoseNameBeginsWithADash) {
    // The interpreter finds "-loader" along PATH: a link to the stand-in loader.
    const std::string link = dir_ + "/-loader";
    ASSERT_EQ(symlink(STAND_IN_LOADER, link.c_str()), 0);
    const char* path = getenv("PATH");
    Lines env = recordEnv();
    // The folder goes first on PATH so that "-loader" is found there; a common PATH is used when
    // none is set.
    env.push_back("PATH=" + dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    const Lines answers = {"-s", "1:115200", "-usb-", "-vp+"};

    Lines withDashDash = answers;
    withDashDash.push_back("--");
    ChildSession run;
    ASSERT_TRUE(
        startWithoutTerminal(&run, withOptions(withDashDash, "-loader", "image.bin"), "", env));
    ChildEnding ending;
    ASSERT_TRUE(finish(&run, &ending)) << run.transcript;
    EXPECT_EQ(ending.exitCode, 0) << run.transcript;
    EXPECT_EQ(loaderArguments(), (Lines{"image.bin", "-v", "-usb-", "-vp+", "-s", "1:115200"}));
    std::remove(record_.c_str());

    ChildSession without;
    ASSERT_TRUE(
        startWithoutTerminal(&without, withOptions(answers, "-loader", "image.bin"), "", env));
    ASSERT_TRUE(finish(&without, &ending)) << without.transcript;
    EXPECT_EQ(without.transcript, kUsage);
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_FALSE(loaderStarted());
    std::remove(link.c_str());
}

// The dry run prints a command line that, run by /bin/sh, starts the loader with the same
// arguments as a real run, for names with blanks, quotes, backslashes, variables and a leading
// dash.
TEST_F(WireloadSession, DryRunPrintsTheCommandLineThatARealRunPasses) {
    const std::string files[] = {
        "image.bin",          "my drivers.bin", "it's; touch " + dir_ + "/injected",
        "$HOME \"q\" `x` \\", "--help",
    };
    // -f: these files hold no driver image, and the check's warning is not what is compared.
    const Lines options = {"-f", "-s", "007:+9600", "-usb+", "-vp-"};
    // Where -n goes among the options, one place for each file in turn.
    const long dryRunPlaces[] = {0, 3, 4, 5};
    size_t round = 0;
    for (const std::string& file : files) {
        const Lines expectedArguments = {file, "-v", "-usb+", "-vp-", "-s", "7:9600"};
        // -n anywhere among the options: the dialogue as usual, then the line, and nothing run.
        Lines dryOptions = options;
        // Places 0, 3, 4 and 5 put -n before -f, before -usb+, before -vp- and at the end; the
        // fifth file cycles back to place 0.
        dryOptions.insert(dryOptions.begin() + dryRunPlaces[round++ % std::size(dryRunPlaces)],
                          "-n");
        ChildSession dry;
        ASSERT_TRUE(startWithoutTerminal(&dry, withOptions(dryOptions, STAND_IN_LOADER, file), "",
                                         recordEnv()));
        ChildEnding ending;
        ASSERT_TRUE(finish(&dry, &ending)) << dry.transcript;
        EXPECT_EQ(ending.exitCode, 0);
        EXPECT_FALSE(loaderStarted()) << file;
        const std::string before = kBanner + answeredDialogue("7", "9600", "Y", "N");
        ASSERT_EQ(dry.transcript.substr(0, before.size()), before) << dry.transcript;
        std::string line = dry.transcript.substr(before.size());
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\n') << line;
        line.pop_back();
        if (file == "image.bin") {
            EXPECT_EQ(line, std::string(STAND_IN_LOADER) + " image.bin -v -usb+ -vp- -s 7:9600");
        }

        // The printed line, handed to the interpreter, and a real run start the same loader run.
        ChildSession byHand;
        // Runs the printed line itself, to compare what it hands the loader with what a real run
        // hands it.
        ASSERT_TRUE(startWithoutTerminal(&byHand, {"/bin/sh", "-c", line}, "", recordEnv()));
        ASSERT_TRUE(finish(&byHand, &ending));
        EXPECT_EQ(loaderArguments(), expectedArguments) << line;
        std::remove(record_.c_str());

        ChildSession real;
        ASSERT_TRUE(startWithoutTerminal(&real, withOptions(options, STAND_IN_LOADER, file), "",
                                         recordEnv()));
        ASSERT_TRUE(finish(&real, &ending));
        EXPECT_EQ(ending.exitCode, 0);
        EXPECT_EQ(loaderArguments(), expectedArguments) << file;
        // A real run prints the dialogue and then only what the loader prints, exactly as the
        // printed line does when run by hand.
        EXPECT_EQ(real.transcript, before + byHand.transcript);
        EXPECT_NE(access((dir_ + "/injected").c_str(), F_OK), 0) << file;
        std::remove(record_.c_str());
    }
}

// A dry run starts nothing, so a loader that does not exist still ends with 0 and the line is
// printed.
TEST_F(WireloadSession, DryRunAfterTypedAnswersEndsWithZeroWhateverTheLoader) {
    ASSERT_TRUE(startOnTerminal(&session_, withOptions({"-n"}, "/nonexistent/loader", "image.bin"),
                                recordEnv()));
    answerAll(&session_, {"4"}, {"38400"}, "y", "n");
    ChildEnding ending = finishRun();
    EXPECT_EQ(session_.transcript,
              asOnTerminal(kBanner + answeredDialogue("4", "38400", "Y", "N") +
                           "/nonexistent/loader image.bin -v -usb+ -vp- -s 4:38400\n"));
    EXPECT_EQ(ending.exitCode, 0);
}

} // namespace
