/*
 * Implements the testkit harness for the hex helpers and, outside Windows, for network tests. It
 * checks that the test runs in its own network namespace, runs setup commands (optionally inside
 * another process's namespace), builds child namespaces joined by veth links, and starts and stops
 * the board simulator. Each child namespace is held open by a forked holder process that only
 * waits; commands reach it through setns on that holder's /proc entry. A Simulator is started with
 * fork and exec and is ready once it prints a line containing "listening" on a pipe. stop ends it,
 * and log parses the file it wrote.
 */
#include "harness.h"

#include <cstdlib>
#include <cstring>

#include "common/json_text.h"

// The Windows test build has only the hex helpers: no simulator, no network tests.
#ifndef _WIN32
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback_only.h"

#ifndef BOARDSIM_BIN
#error "BOARDSIM_BIN must name the built board simulator"
#endif
#endif

namespace testkit {

#ifndef _WIN32
namespace {

// Passed to the simulator as --idle-exit on every start.
constexpr int kSimulatorIdleExitSeconds = 30;
constexpr int kSimulatorStartMs = 5000;
constexpr int kSimulatorStopMs = 2000;

using Clock = std::chrono::steady_clock;

// Clamps at 0 because a negative poll timeout would mean waiting forever rather than returning at
// once.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The pointers borrow from `path` and `args`, which must outlive the returned vector; the trailing
// nullptr ends argv for exec.
std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Waits for `pid` until `deadline`; true when it has ended, with its status.
bool waitUntil(pid_t pid, Clock::time_point deadline, int* status) {
    // Polls every 10 ms with WNOHANG. A waitpid error other than EINTR, such as no such child,
    // also counts as ended, so stop does not go on to SIGKILL a pid it cannot wait for.
    while (true) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        usleep(10000);
    }
}

std::string fieldValue(const std::string& line, const std::string& key) {
    const std::string prefix = " " + key + "=";
    const size_t at = line.find(prefix);
    if (at == std::string::npos)
        return "";
    const size_t start = at + prefix.size();
    return line.substr(start, line.find(' ', start) - start);
}

// In a child just forked: moves it into the network namespace of `namespaceOf` (when above 0).
bool enterNetworkOf(pid_t namespaceOf) {
    // A value of 0 or below leaves the process in its current namespace.
    if (namespaceOf <= 0)
        return true;
    const std::string path = "/proc/" + std::to_string(namespaceOf) + "/ns/net";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

} // namespace

bool insidePrivateNetwork() {
    const char* made = std::getenv("BOARDSCOUT_NETNS");
    char current[128] = {};
    // The buffer is zeroed and readlink gets one byte less than its size, so the link text always
    // ends in a NUL for strcmp.
    if (made == nullptr || readlink("/proc/self/ns/net", current, sizeof current - 1) < 0)
        return false;
    return std::strcmp(made, current) == 0 && onlyLoopbackAndTestLinks();
}

long udpDatagramsSent() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    // A line of names, then a line of values.
    while (std::getline(snmp, names)) {
        // /proc/net/snmp gives a "Udp:" line of column names followed by a line of values; the two
        // are paired by position until "OutDatagrams" is found.
        if (names.rfind("Udp: ", 0) == 0 && std::getline(snmp, values)) {
            std::istringstream n(names), v(values);
            for (std::string name, value; n >> name && v >> value;)
                if (name == "OutDatagrams")
                    return std::stol(value);
        }
    }
    return -1;
}

const char* boardsimPath() {
    return BOARDSIM_BIN;
}

bool runCommand(const std::vector<std::string>& args, pid_t namespaceOf, std::string* error) {
    std::string said;
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; the copies dup2 makes on stdout
    // and stderr do not carry the flag, so the command still writes to the pipe.
    if (args.empty() || pipe2(out, O_CLOEXEC) != 0) {
        *error = "cannot run a command";
        return false;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const std::vector<char*> argv = argvOf(args[0], rest);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child is killed if the test process dies first.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // Exit 126 means the namespace could not be entered, and 127 means the exec failed; both
        // show up as a non-zero exit below.
        if (!enterNetworkOf(namespaceOf))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        *error = "fork failed";
        return false;
    }
    char chunk[512];
    // Stops at end of file, on a read error other than EINTR, or once 4096 bytes or more are held.
    for (ssize_t n; said.size() < 4096 && (n = read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n > 0)
            said.append(chunk, size_t(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    // The error names the command as its words joined by spaces, followed by its combined output
    // or "failed".
    std::string command;
    for (const std::string& a : args)
        command += (command.empty() ? "" : " ") + a;
    *error = command + ": " + (said.empty() ? "failed" : said);
    return false;
}

// Killing the holder ends the child namespace and its link; the wait reaps the holder so no zombie
// is left.
ChildNetwork::~ChildNetwork() {
    if (holder > 0) {
        kill(holder, SIGKILL);
        while (waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
        }
        holder = -1;
    }
}

std::string ChildNetwork::linkName() const {
    return std::string(kTestLinkPrefix) + std::to_string(number);
}

std::string ChildNetwork::localAddress() const {
    return "10.77." + std::to_string(number) + ".1";
}

std::string ChildNetwork::childAddress() const {
    return "10.77." + std::to_string(number) + ".2";
}

// Runs the steps in order and stops at the first failure, whose message stays in `error`. The last
// step moves this namespace's default route onto link 1.
bool createTwoNetworks(ChildNetwork* first, ChildNetwork* second, std::string* error) {
    return first->create(1, error) && second->create(2, error) &&
           runCommand({"ip", "route", "replace", "default", "via", first->childAddress(), "dev",
                       first->linkName()},
                      0, error);
}

bool ChildNetwork::create(int linkNumber, std::string* error) {
    if (!insidePrivateNetwork()) {
        *error = kNotInPrivateNetwork;
        return false;
    }
    // Set before the fork so linkName and the addresses below already use the new number.
    number = linkNumber;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    holder = fork();
    if (holder == 0) {
        // Holds the child namespace until killed, at the latest when the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        // unshare moves only the holder into a new namespace. It reports 'y' or 'n' over the pipe,
        // so the parent does not run ip commands before the namespace exists.
        const char made = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        if (write(ready[1], &made, 1) != 1 || made != 'y')
            _exit(1);
        // Waiting forever keeps the namespace alive until the holder is killed.
        for (;;)
            pause();
    }
    close(ready[1]);
    char made = 'n';
    // If the fork failed, or the holder exited without writing, `told` is false and no
    // configuration is attempted.
    const bool told = holder > 0 && read(ready[0], &made, 1) == 1;
    close(ready[0]);
    if (!told || made != 'y') {
        *error = "cannot make a child network namespace";
        return false;
    }
    // The peer's name is this side's name plus "s". It is created directly in the holder's
    // namespace by pid, so it must exist before the commands run there.
    const std::string here = linkName(), there = here + "s", holderPid = std::to_string(holder);
    const std::string prefix = "/24";
    const std::vector<std::vector<std::string>> hereCommands = {
        {"ip", "link", "add", here, "type", "veth", "peer", "name", there, "netns", holderPid},
        {"ip", "addr", "add", localAddress() + prefix, "dev", here},
        {"ip", "link", "set", here, "up"},
    };
    const std::vector<std::vector<std::string>> thereCommands = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", childAddress() + prefix, "dev", there},
        {"ip", "link", "set", there, "up"},
        {"ip", "route", "add", "default", "via", localAddress(), "dev", there},
    };
    for (const auto& command : hereCommands)
        if (!runCommand(command, 0, error))
            return false;
    for (const auto& command : thereCommands)
        if (!runCommand(command, holder, error))
            return false;
    return true;
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(const std::vector<std::string>& args, std::string* error,
                      const ChildNetwork* network) {
    if (!insidePrivateNetwork()) {
        *error = kNotInPrivateNetwork;
        return false;
    }
    // A new log file is named on each start, so one Simulator's log describes only its latest run.
    logPath = logFolder.file(logFolder.newName("boardsim", ".log"));

    std::vector<std::string> fullArgs = args;
    fullArgs.insert(fullArgs.end(),
                    {"--log", logPath, "--idle-exit", std::to_string(kSimulatorIdleExitSeconds)});
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    const std::string path = BOARDSIM_BIN;
    const std::vector<char*> argv = argvOf(path, fullArgs);
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
        // Only stdout goes to the pipe; stderr stays the test's own.
        dup2(ready[1], STDOUT_FILENO);
        close(ready[0]);
        close(ready[1]);
        if (!enterNetworkOf(network != nullptr ? network->holder : 0))
            _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(ready[1]);
    // The read end is stored even when the fork failed, so stop closes it.
    stdoutFd = ready[0];
    if (pid < 0) {
        *error = "fork failed";
        return false;
    }

    // The simulator prints one line once it listens.
    std::string said;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSimulatorStartMs);
    // Stops at the first newline, when poll times out or fails, or when read reports end of file
    // or an error.
    while (said.find('\n') == std::string::npos) {
        pollfd watch{stdoutFd, POLLIN, 0};
        if (poll(&watch, 1, millisecondsLeft(deadline)) <= 0)
            break;
        char chunk[256];
        const ssize_t n = read(stdoutFd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        said.append(chunk, size_t(n));
    }
    // "listening" is searched for in everything read so far, not only in the first line.
    if (said.find("listening") == std::string::npos) {
        *error = "the simulator did not start listening: " + said;
        // stop kills the process and closes the pipe, so a failed start leaves nothing running.
        stop();
        return false;
    }
    return true;
}

// Resetting pid and stdoutFd to -1 makes a second call do nothing.
void Simulator::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!waitUntil(pid, Clock::now() + std::chrono::milliseconds(kSimulatorStopMs), &status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    if (stdoutFd >= 0) {
        close(stdoutFd);
        stdoutFd = -1;
    }
}

// Reads one character at a time and builds an entry at each newline, so a last line without a
// newline is not returned. A missing file gives no entries.
std::vector<SimLogEntry> Simulator::log() const {
    std::vector<SimLogEntry> entries;
    FILE* file = std::fopen(logPath.c_str(), "r");
    if (file == nullptr)
        return entries;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        SimLogEntry entry;
        entry.direction = line.substr(0, line.find(' '));
        // substr(5) drops the "note " prefix; note entries keep their other fields at their
        // defaults.
        entry.text = entry.direction == "note" ? line.substr(5) : line;
        if (entry.direction != "note") {
            entry.type = fieldValue(line, "type");
            entry.bytes = fromHex(fieldValue(line, "hex"));
            if (entry.direction == "recv") {
                entry.peer = fieldValue(line, "from");
            } else {
                entry.peer = fieldValue(line, "to");
                // The send line's "from" holds only a port; atoi gives 0 when the field is absent.
                entry.sourcePort = std::atoi(fieldValue(line, "from").c_str());
            }
        }
        entries.push_back(entry);
        line.clear();
    }
    std::fclose(file);
    return entries;
}

// Re-reads and re-parses the whole log on each call.
std::vector<SimLogEntry> Simulator::datagrams(const std::string& direction) const {
    std::vector<SimLogEntry> selected;
    for (const SimLogEntry& entry : log())
        if (entry.direction == direction)
            selected.push_back(entry);
    return selected;
}

#endif // !_WIN32

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two hex digits at a time; a lone last digit is dropped, e.g. "0a1" gives {0x0a}, and a
    // pair strtoul cannot read becomes 0.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

std::string toHex(const uint8_t* bytes, size_t count) {
    std::string text;
    kit::appendHex(text, bytes, count);
    return text;
}

} // namespace testkit
