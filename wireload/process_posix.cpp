// The loader through /bin/sh -c, started with fork and exec so that an interpreter that cannot be
// started is told apart from a loader that cannot be found (which the shell reports as 127). The
// child tells the parent through a pipe that closes on a successful exec.

#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <chrono>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char kInterpreter[] = "/bin/sh";

int shellStatus(int waitStatus) {
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus;
}

// In the child: runs the interpreter, or reports errno on `failurePipe` and ends.
[[noreturn]] void execInterpreter(const char* text, int failurePipe) {
    char shName[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {shName, dashC, const_cast<char*>(text), nullptr};
    execve(kInterpreter, argv, environ);
    int error = errno;
    [[maybe_unused]] ssize_t written = write(failurePipe, &error, sizeof error);
    _exit(127);
}

// True when the exec in the child succeeded: the pipe closed without a word.
bool childExecuted(int failureRead) {
    int error = 0;
    ssize_t got;
    do {
        got = read(failureRead, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(failureRead);
    return got == 0;
}

pid_t waitForChild(pid_t pid, int* status) {
    pid_t reaped;
    do {
        reaped = waitpid(pid, status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

struct ForegroundSignals {
    struct sigaction interrupt, quit;
    sigset_t mask;
};

// While the loader runs in the foreground, Ctrl-C and Ctrl-\ are the loader's to act on.
void holdForegroundSignals(ForegroundSignals* saved) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved->interrupt);
    sigaction(SIGQUIT, &ignore, &saved->quit);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &saved->mask);
}

void restoreForegroundSignals(const ForegroundSignals& saved) {
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGQUIT, &saved.quit, nullptr);
    sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
}

} // namespace

InterpreterEnding runCommandInterpreter(const char* text) {
    InterpreterEnding ending;
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
        return ending;
    ForegroundSignals saved;
    holdForegroundSignals(&saved);
    pid_t pid = fork();
    if (pid == 0) {
        restoreForegroundSignals(saved);
        close(failure[0]);
        execInterpreter(text, failure[1]);
    }
    close(failure[1]);
    if (pid < 0) {
        close(failure[0]);
        restoreForegroundSignals(saved);
        return ending;
    }
    bool executed = childExecuted(failure[0]);
    int status = 0;
    pid_t reaped = waitForChild(pid, &status);
    restoreForegroundSignals(saved);
    if (!executed || reaped != pid)
        return ending;
    ending.started = true;
    ending.status = shellStatus(status);
    return ending;
}

bool startLoaderProcess(const std::string& text, LoaderProcess* loader) {
    // What a loader leaves behind comes to wireload when the loader ends, so that releaseLoader
    // can see it gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int output[2];
    int failure[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (pipe2(failure, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return false;
    }
    int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // A loader of its own group gets the signals wireload sends it, whatever wireload
        // catches itself.
        for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP})
            signal(signalNumber, SIG_DFL);
        dup2(nothing >= 0 ? nothing : output[1], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execInterpreter(text.c_str(), failure[1]);
    }
    // Set from both sides, so that the group exists before either goes on.
    if (pid > 0)
        setpgid(pid, pid);
    if (nothing >= 0)
        close(nothing);
    close(output[1]);
    close(failure[1]);
    if (pid < 0) {
        close(output[0]);
        close(failure[0]);
        return false;
    }
    // Not waited for here, so that the loaders of a line start together; read once it has ended.
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    loader->process = pid;
    loader->group = pid;
    loader->output = output[0];
    loader->failure = failure[0];
    loader->outputEnded = false;
    return true;
}

OutputRead readLoaderOutput(LoaderProcess* loader, char* buffer, size_t capacity, size_t* got) {
    *got = 0;
    if (loader->outputEnded)
        return OutputRead::Ended;
    ssize_t count;
    do {
        count = read(static_cast<int>(loader->output), buffer, capacity);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        *got = static_cast<size_t>(count);
        return OutputRead::Bytes;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return OutputRead::Nothing;
    loader->outputEnded = true;
    return OutputRead::Ended;
}

void waitForLoaderOutput(LoaderProcess* const* loaders, size_t count, int timeoutMs) {
    std::vector<pollfd> watched;
    for (size_t i = 0; i < count; ++i) {
        if (!loaders[i]->outputEnded)
            watched.push_back({static_cast<int>(loaders[i]->output), POLLIN, 0});
    }
    // Interrupted by a signal, poll returns at once; the caller looks at what arrived.
    poll(watched.data(), watched.size(), timeoutMs);
}

bool loaderEnded(LoaderProcess* loader, int* status, bool* interpreterStarted) {
    // WNOWAIT leaves the interpreter a zombie, which keeps its process group id from being reused
    // until releaseLoader has ended the rest of the group.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(loader->process), &info, WEXITED | WNOHANG | WNOWAIT) !=
            0 ||
        info.si_pid == 0)
        return false;
    if (info.si_code == CLD_EXITED)
        *status = info.si_status;
    else
        *status = 128 + info.si_status;
    // The child has ended, so the pipe holds the whole report or nothing.
    if (loader->failure >= 0) {
        loader->interpreterFailed = !childExecuted(static_cast<int>(loader->failure));
        loader->failure = -1;
    }
    *interpreterStarted = !loader->interpreterFailed;
    return true;
}

void stopLoaderGroup(LoaderProcess* loader, Stop how) {
    if (loader->group > 0)
        kill(-static_cast<pid_t>(loader->group), how == Stop::Ask ? SIGTERM : SIGKILL);
}

void releaseLoader(LoaderProcess* loader) {
    if (loader->process <= 0)
        return;
    // Whatever the loader left running in its group goes with it.
    stopLoaderGroup(loader, Stop::Force);
    int status = 0;
    waitForChild(static_cast<pid_t>(loader->process), &status);
    // The rest of the group, which came to wireload with the interpreter's end, collected once it
    // has ended; a process that cannot end (stuck in a device) is not waited for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t reaped = waitpid(-static_cast<pid_t>(loader->group), &status, WNOHANG);
        if (reaped < 0 && errno != EINTR)
            break;
        if (reaped == 0)
            usleep(1000);
    }
    if (loader->output >= 0)
        close(static_cast<int>(loader->output));
    if (loader->failure >= 0)
        close(static_cast<int>(loader->failure));
    *loader = LoaderProcess{};
}
