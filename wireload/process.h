// Starting the loader through the command interpreter, on the system's own terms: POSIX runs
// /bin/sh -c, Windows the COMSPEC interpreter with /c. Either in the foreground, as the dialogue
// does, or in a process group (a job object on Windows) of its own with its output on a pipe, so
// that several loaders can run at once and be stopped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct InterpreterEnding {
    bool started = false; // false: the command interpreter itself could not be started
    int status = 0;       // as shells report it: the exit code, or 128 + N after signal N
};

// Hands `text`, as commandInterpreterText gives it, to the command interpreter on wireload's own
// terminal and standard streams, and waits until it has ended. Ctrl-C goes to the loader.
InterpreterEnding runCommandInterpreter(const char* text);

// One loader run in the background. The handles are the platform's: POSIX keeps the process id
// (also its group's) and a descriptor, Windows the process, job object and pipe handles.
struct LoaderProcess {
    intptr_t process = -1;
    intptr_t group = -1;
    intptr_t output = -1; // read end of the pipe that gets standard output and standard error
    intptr_t failure = -1; // POSIX: where the child reports that the interpreter did not start
    bool outputEnded = false;
    bool interpreterFailed = false;
};

// Starts the command interpreter with `text` in a group of its own, standard input empty and
// standard output and error on one pipe, without waiting for it. False when no process could be
// made; an interpreter that could not be started is told by loaderEnded.
bool startLoaderProcess(const std::string& text, LoaderProcess* loader);

enum class OutputRead { Bytes, Nothing, Ended };

// What the loader has written so far, without waiting: up to `capacity` bytes into `buffer`.
OutputRead readLoaderOutput(LoaderProcess* loader, char* buffer, size_t capacity, size_t* got);

// Waits until one of the loaders has output or its output has ended, at most `timeoutMs`, and
// returns early when a signal arrives.
void waitForLoaderOutput(LoaderProcess* const* loaders, size_t count, int timeoutMs);

// True once the interpreter has ended, with its status as shells report it, or with
// `interpreterStarted` false when it could not be started at all. The loader is not released yet:
// its group can still be stopped.
bool loaderEnded(LoaderProcess* loader, int* status, bool* interpreterStarted);

enum class Stop { Ask, Force };

// Stops every process of the loader's group: Ask gives them the chance to end on their own
// (POSIX: SIGTERM), Force ends them (SIGKILL). Windows ends the job object's processes either way.
void stopLoaderGroup(LoaderProcess* loader, Stop how);

// Ends what is left of the group, collects the interpreter and closes the handles.
void releaseLoader(LoaderProcess* loader);
