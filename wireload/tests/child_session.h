// Runs a program as a child process, either on a pseudo-terminal of its own that the test types
// into, or with no controlling terminal at all and its input from a pipe. Every wait has a
// deadline, so a test fails instead of hanging.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildSession {
    pid_t pid = -1;
    int output = -1;         // pseudo-terminal master, or read end of the output pipe
    bool onTerminal = false; // output is a pseudo-terminal master that also takes typed input
    std::string transcript;  // everything the child wrote so far
    size_t consumed = 0;     // end of the part of the transcript that waits have matched
    bool ended = false;

    ChildSession() = default;
    ChildSession(const ChildSession&) = delete;
    ChildSession& operator=(const ChildSession&) = delete;
    // A child that a failed test left running is killed and reaped.
    ~ChildSession();
};

// How the child ended: exit code, or the signal that ended it.
struct ChildEnding {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

constexpr int kWaitMs = 10000;

// `args[0]` is the program; `extraEnv` entries ("NAME=value") are added to the environment, in
// place of an inherited entry of the same name.
bool startOnTerminal(ChildSession* session, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {});
// On a pseudo-terminal as a shell runs a job: in a process group of its own that holds the
// terminal, below a waiting parent in the same session, so that Ctrl-Z can stop it (the kernel
// does not stop a process group without such a parent). `session->pid` is the waiting parent,
// which ends as the program does; the program's own id is jobProcess().
bool startOnTerminalAsJob(ChildSession* session, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv = {});
// The process group that holds the terminal, which for a job is the program's own process id.
pid_t jobProcess(const ChildSession& session);
// Waits until process `pid` is stopped.
bool waitUntilStopped(pid_t pid, int timeoutMs = kWaitMs);
// In a session of its own without a controlling terminal; stdin gets `input` and then its end.
bool startWithoutTerminal(ChildSession* session, const std::vector<std::string>& args,
                          const std::string& input, const std::vector<std::string>& extraEnv = {});

// Waits until `text` appears in the output after what earlier waits matched, and moves past it.
bool waitForText(ChildSession* session, const std::string& text, int timeoutMs = kWaitMs);
// Waits until the terminal is in single-key mode (no echo, not line by line).
bool waitForSingleKeyMode(ChildSession* session, int timeoutMs = kWaitMs);
void typeText(ChildSession* session, const std::string& text);
// Terminal flags as the child's side of the pseudo-terminal sees them.
bool terminalFlags(const ChildSession& session, unsigned* inputFlags, unsigned* localFlags);

// Reads the rest of the output and waits for the child to end; kills it at the deadline. The
// pseudo-terminal stays open, so its settings can still be looked at.
bool finish(ChildSession* session, ChildEnding* ending, int timeoutMs = kWaitMs);

// The text as the terminal shows it: each "\n" written goes out as "\r\n".
std::string asOnTerminal(const std::string& text);
