// Test harness for boardscout's tests (library boardscout_testkit).
//
// Network tests are registered with kit_add_gtest(... NETWORK) (cmake/KitTesting.cmake): every
// test case runs in a fresh private network namespace of its own (scripts/netns-run), whose only
// interface is loopback, so cases run in parallel, each with its own port 9999. A network test
// should still begin with
//     if (!testkit::insidePrivateNetwork()) GTEST_SKIP() << testkit::kNotInPrivateNetwork;
// so that running the test binary by hand never sends a datagram outside such a namespace.
//
// What the harness offers:
//   - Simulator: starts the board simulator (bin/boardsim) with given arguments, waits until it
//     listens on port 9999, stops it (also from its destructor), reads its datagram log.
//   - runProgram: runs a built binary with a given standard input text and captures its standard
//     output, standard error and exit code, with a time limit (testsupport/run_program.h).
//   - OutputCapture: a FILE* whose text a test reads back (testsupport/capture_output.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "testsupport/capture_output.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_folder.h"

namespace testkit {

inline constexpr const char* kNotInPrivateNetwork =
    "not inside a private network namespace: run this test through scripts/netns-run "
    "(ctest does that)";

// True only in a namespace made by scripts/netns-run whose only interface is loopback, or that
// has besides it only veth links the test made (see ChildNetwork).
bool insidePrivateNetwork();

// The namespace's count of UDP datagrams sent (Udp OutDatagrams in /proc/net/snmp), or -1.
long udpDatagramsSent();

// The built board simulator.
const char* boardsimPath();

// Runs a command (found on PATH) to its end, in the network namespace of process `namespaceOf`
// when that is above 0. False with `error` set unless it exits with 0.
bool runCommand(const std::vector<std::string>& args, pid_t namespaceOf, std::string* error);

// A second network for tests of several interfaces: a child network namespace, kept alive by a
// process of the test's own, joined to the test's private namespace by a veth link. This side is
// "bstest<N>" with 10.77.<N>.1/24, the child's side "bstest<N>s" with 10.77.<N>.2/24 and a default
// route back over the link. Made only inside a private network (insidePrivateNetwork); the
// namespace and its link vanish when the holder process ends (the destructor, or the test's end).
struct ChildNetwork {
    pid_t holder = -1;
    int number = 0;

    ChildNetwork() = default;
    ChildNetwork(const ChildNetwork&) = delete;
    ChildNetwork& operator=(const ChildNetwork&) = delete;
    ~ChildNetwork();

    bool create(int linkNumber, std::string* error);
    std::string linkName() const;     // this side, e.g. "bstest2"
    std::string localAddress() const; // this side's address, e.g. "10.77.2.1"
    std::string childAddress() const; // the child side's address, e.g. "10.77.2.2"
};

// A computer on two networks: `first` as link 1, `second` as link 2, and the default route over
// the first, as a computer's one default route leaves the other network reachable only by -if.
bool createTwoNetworks(ChildNetwork* first, ChildNetwork* second, std::string* error);

// One line of the simulator's log.
//   recv from=<ip:port> len=<n> type=<name> hex=<bytes>
//   send from=<port> to=<ip:port> len=<n> type=<name> hex=<bytes>
//   note <text>
struct SimLogEntry {
    std::string direction;      // "recv", "send" or "note"
    std::string peer;           // recv: sender "ip:port"; send: receiver "ip:port"
    int sourcePort = 0;         // send: the simulator's port the datagram left from
    std::string type;           // packet type name, e.g. "IP_INFO_GET_PKT"; "-" when too short
    std::vector<uint8_t> bytes; // the whole datagram
    std::string text;           // note: its text; otherwise the whole line
};

// The board simulator as a child process. Boards, faults and other options are passed as its
// command line (see the README, or `boardsim --help`); the harness adds --log and --idle-exit.
struct ChildNetwork;

struct Simulator {
    pid_t pid = -1;
    int stdoutFd = -1;
    std::string logPath;
    testsupport::TempFolder logFolder{"boardsim"};

    Simulator() = default;
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator();

    // Starts it and waits (up to 5 s) until it listens; false with `error` set otherwise. With a
    // ChildNetwork it runs in that network's namespace.
    bool start(const std::vector<std::string>& args, std::string* error,
               const ChildNetwork* network = nullptr);
    // SIGTERM, then SIGKILL if it has not ended within 2 s. Safe to call twice.
    void stop();
    std::vector<SimLogEntry> log() const;
    // Only the datagrams: received ("recv") or sent ("send").
    std::vector<SimLogEntry> datagrams(const std::string& direction) const;
};

using testsupport::runProgram;
using testsupport::RunResult;

using testsupport::OutputCapture;

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* bytes, size_t count);

} // namespace testkit
