// Running a program on POSIX systems: fork and exec, with pipes for its three standard streams,
// read and written from one poll loop so that neither side waits on a full pipe.
#include "testsupport/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so a deadline already past makes poll return at once instead of waiting forever
// on a negative timeout.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void execChild(const std::vector<char*>& argv, const int in[2], const int out[2],
                            const int err[2], size_t addressSpaceBytes) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // After dup2 the child needs none of the original pipe ends; an open write end of its own
    // stdout pipe would stop the parent from ever seeing end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        close(fd);
    if (addressSpaceBytes != 0) {
        // Applied in the child only, so the cap limits the program and not the test.
        const rlimit limit{addressSpaceBytes, addressSpaceBytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 tells a program that never started from one that ran.
    _exit(127);
}

} // namespace

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& stdinText, int timeLimitMs, size_t addressSpaceBytes) {
    RunResult result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these ends out of the executed program; the copies dup2 makes on 0, 1 and 2
    // do not carry the flag and stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    std::signal(SIGPIPE, SIG_IGN); // a program may end before it reads all its input
    const pid_t pid = fork();
    if (pid == 0)
        execChild(argv, in, out, err, addressSpaceBytes);
    // The parent closes the child's ends so that reads see end of file once the child has closed
    // its output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        for (int fd : {in[1], out[0], err[0]})
            close(fd);
        result.err = "fork failed";
        return result;
    }

    int inFd = in[1];
    size_t written = 0;
    // An empty text closes the input at once, so the program sees end of input on its first read.
    if (stdinText.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // Nonblocking, so a write into a full pipe returns what fit instead of stalling the loop
        // while the program waits for its output to be read.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    while (outFd >= 0 || errFd >= 0) {
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            break;
        }
        // poll ignores entries whose fd is negative, so streams already closed stay in the array
        // without being watched.
        pollfd watch[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        const int ready = poll(watch, 3, millisecondsLeft(deadline));
        if (ready == 0) {
            result.timedOut = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A read of zero bytes, or any error but EINTR, ends that stream; the loop runs until both
        // output streams have ended or the time runs out.
        for (int i = 0; i < 2; ++i) {
            if (watch[i].fd < 0 || watch[i].revents == 0)
                continue;
            char chunk[65536];
            const ssize_t n = read(watch[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(chunk, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(watch[i].fd);
                (i == 0 ? outFd : errFd) = -1;
            }
        }
        if (inFd >= 0 && watch[2].revents != 0) {
            const ssize_t n = write(inFd, stdinText.data() + written, stdinText.size() - written);
            if (n > 0)
                written += size_t(n);
            // The input is closed when all of it is written or on a hard error such as EPIPE once
            // the program stops reading; SIGPIPE was ignored so that error arrives as a return
            // value.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdinText.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            close(fd);
    if (result.timedOut)
        kill(pid, SIGKILL);
    // A program may close its output and still run on: the time limit holds until it ends.
    int status = 0;
    for (;;) {
        // After a kill the wait blocks; otherwise it polls every millisecond so the deadline still
        // holds for a program that closed its output but runs on.
        const pid_t done = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (done == 0 && Clock::now() >= deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            usleep(1000);
        }
    }
    // A timed-out run keeps exitCode -1; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (!result.timedOut)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace testsupport
