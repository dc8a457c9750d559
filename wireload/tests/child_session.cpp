/*
 * Starts test children with a prepared argv and environment and collects what they write in the
 * session's transcript. prepareExec builds everything before forking. startOnTerminal and
 * startOnTerminalAsJob go through forkpty, the latter putting runAsJob in between as a waiting
 * parent, while startWithoutTerminal uses two pipes and a new session. waitForText and finish both
 * read through readSome, and waitForText advances `consumed` so that each wait matches only newer
 * output. typeText writes to the same descriptor, and finish reaps the child and marks it ended so
 * that the destructor leaves it alone.
 */
#include "child_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// `argv` and `envp` point into `strings` and `envStrings`, so the strings must not change once the
// pointers are taken and the struct must outlive the exec.
struct ExecArguments {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
};

// Built before the fork, so that the child only has to exec.
void prepareExec(ExecArguments* exec, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv) {
    // The pointers are taken only after every string is in place, since a later push_back could
    // reallocate the vector and leave them dangling.
    exec->strings = args;
    for (std::string& s : exec->strings)
        exec->argv.push_back(s.data());
    exec->argv.push_back(nullptr);
    // An extra entry takes the place of one of the same name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string inherited = *entry;
        // The name keeps its '=', so an extra "PATH=..." replaces "PATH=..." but not
        // "PATHEXT=...". An entry without '=' gives npos plus one, which wraps to 0, so its empty
        // name matches any extra entry and is dropped whenever `extraEnv` is not empty.
        std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& e) {
            return e.compare(0, name.size(), name) == 0;
        });
        if (!replaced)
            exec->envStrings.push_back(inherited);
    }
    for (const std::string& entry : extraEnv)
        exec->envStrings.push_back(entry);
    for (std::string& s : exec->envStrings)
        exec->envp.push_back(s.data());
    exec->envp.push_back(nullptr);
}

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative: past the deadline it gives 0, and poll then returns at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what is there within the time left; false at the end of the output or at the deadline.
bool readSome(ChildSession* session, Clock::time_point deadline) {
    pollfd watch = {session->output, POLLIN, 0};
    int ready = poll(&watch, 1, millisecondsLeft(deadline));
    // An interrupted poll or read counts as progress, so callers loop and try again until the
    // deadline.
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char buffer[4096];
    ssize_t got = read(session->output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return true;
    // A pseudo-terminal master reports EIO once every holder of the child's side has closed it.
    if (got <= 0)
        return false;
    session->transcript.append(buffer, static_cast<size_t>(got));
    return true;
}

} // namespace

ChildSession::~ChildSession() {
    // Runs only for a child that finish did not reap.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (output >= 0)
        close(output);
}

namespace {

// In the child of forkpty: starts the program as a job holding the terminal and waits for it to
// end, then ends the same way.
[[noreturn]] void runAsJob(const ExecArguments& exec) {
    pid_t job = fork();
    // 126 when the job cannot be forked and 127 when it cannot be executed, so a test can tell the
    // two apart.
    if (job < 0)
        _exit(126);
    if (job == 0) {
        setpgid(0, 0);
        // Taking the terminal from the background would stop the job before it has started.
        signal(SIGTTOU, SIG_IGN);
        // The job's own group becomes the terminal's foreground group, which is what jobProcess
        // later reads back.
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    int status = 0;
    // Retried on EINTR, so that an interrupted wait does not report a made-up status.
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        // Raises the same signal on itself so that the waiting parent ends the way the program
        // did. The _exit below is reached only if that signal does not end it.
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

// Starts the program on a new pseudo-terminal, directly or as a job under a waiting parent.
bool startOnNewTerminal(ChildSession* session, const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv, bool asJob) {
    ExecArguments exec;
    prepareExec(&exec, args, extraEnv);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (asJob)
            runAsJob(exec);
        // execve takes a path and does no PATH search, so args[0] must name the program's file.
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    session->pid = pid;
    session->output = master;
    session->onTerminal = true;
    return true;
}

} // namespace

bool startOnTerminal(ChildSession* session, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv) {
    return startOnNewTerminal(session, args, extraEnv, false);
}

bool startOnTerminalAsJob(ChildSession* session, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv) {
    return startOnNewTerminal(session, args, extraEnv, true);
}

pid_t jobProcess(const ChildSession& session) {
    // On the master, tcgetpgrp gives the foreground process group, and -1 means the session has no
    // terminal.
    return session.onTerminal ? tcgetpgrp(session.output) : -1;
}

bool waitUntilStopped(pid_t pid, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    while (Clock::now() < deadline) {
        std::ifstream stat(statPath);
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ...": the state letter follows the name's closing parenthesis.
        size_t nameEnd = line.rfind(')');
        // For "1234 (a) b) T 1 ..." rfind finds the last ')', so names holding ')' still work, and
        // the state letter sits two characters after it. A missing file gives an empty line, and
        // the loop keeps polling.
        if (nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'T')
            return true;
        usleep(1000);
    }
    return false;
}

bool startWithoutTerminal(ChildSession* session, const std::vector<std::string>& args,
                          const std::string& input, const std::vector<std::string>& extraEnv) {
    ExecArguments exec;
    prepareExec(&exec, args, extraEnv);
    int inputPipe[2];
    int outputPipe[2];
    if (pipe(inputPipe) != 0)
        return false;
    if (pipe(outputPipe) != 0) {
        close(inputPipe[0]);
        close(inputPipe[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The child's standard streams are the pipes, so it never has a controlling terminal to
        // read from.
        setsid(); // leaves any controlling terminal behind
        dup2(inputPipe[0], STDIN_FILENO);
        dup2(outputPipe[1], STDOUT_FILENO);
        dup2(outputPipe[1], STDERR_FILENO);
        close(inputPipe[0]);
        close(inputPipe[1]);
        close(outputPipe[0]);
        close(outputPipe[1]);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    close(inputPipe[0]);
    close(outputPipe[1]);
    // The inputs used here are far below the pipe's capacity.
    ssize_t written = write(inputPipe[1], input.data(), input.size());
    // Closing the write end gives the child end of file once it has read the input.
    close(inputPipe[1]);
    session->pid = pid;
    session->output = outputPipe[0];
    session->onTerminal = false;
    return written == static_cast<ssize_t>(input.size());
}

bool waitForText(ChildSession* session, const std::string& text, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The search starts at `consumed`, so text matched by an earlier wait is not matched
        // again.
        size_t found = session->transcript.find(text, session->consumed);
        if (found != std::string::npos) {
            session->consumed = found + text.size();
            return true;
        }
        if (!readSome(session, deadline))
            return false;
    }
}

bool terminalFlags(const ChildSession& session, unsigned* inputFlags, unsigned* localFlags) {
    termios settings;
    if (!session.onTerminal || tcgetattr(session.output, &settings) != 0)
        return false;
    *inputFlags = settings.c_iflag;
    *localFlags = settings.c_lflag;
    return true;
}

bool waitForSingleKeyMode(ChildSession* session, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        unsigned inputFlags = 0;
        unsigned localFlags = 0;
        if (!terminalFlags(*session, &inputFlags, &localFlags))
            return false;
        // Both echo and canonical mode must be off, since one of them alone is not single-key
        // mode.
        if ((localFlags & (ECHO | ICANON)) == 0)
            return true;
        usleep(1000);
    }
    return false;
}

void typeText(ChildSession* session, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // Written to the master, the text becomes the child's terminal input.
        ssize_t written = write(session->output, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

bool finish(ChildSession* session, ChildEnding* ending, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Drains the output until its end or the deadline, so the transcript is complete before the
    // child is reaped.
    while (readSome(session, deadline)) {
    }
    int status = 0;
    pid_t reaped = 0;
    // Polls without blocking, so the deadline still holds for a child that closed its output but
    // keeps running.
    while ((reaped = waitpid(session->pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        usleep(1000);
    bool inTime = reaped == session->pid;
    if (!inTime) {
        // A child still running at the deadline is killed, and its ending is still filled in from
        // the killed status.
        kill(session->pid, SIGKILL);
        waitpid(session->pid, &status, 0);
    }
    session->ended = true;
    ending->exited = WIFEXITED(status);
    // -1 unless the child exited, for instance when a signal ended it.
    ending->exitCode = ending->exited ? WEXITSTATUS(status) : -1;
    ending->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return inTime;
}

std::string asOnTerminal(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}
