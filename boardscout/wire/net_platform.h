// The few operating system services that boardscout needs, behind one small interface:
// POSIX sockets on Linux, Windows Sockets on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// An IPv4 address and port, both in host terms: ip[0] is the first number of the dotted form.
struct NetAddress {
    uint8_t ip[4];
    uint16_t port;
};

// One IPv4 address of one of this computer's network interfaces, or an interface that has none.
struct NetInterface {
    char name[128]; // Linux: eth1, enx...; Windows: the adapter's name as ipconfig shows it
    uint8_t ip[4];  // first number of the dotted form first; set when hasIPv4
    bool hasIPv4;
    bool up;
    bool broadcast; // can send broadcasts: not loopback, not point-to-point
};

inline constexpr int kMaxNetInterfaces = 256;

// Outcome of a receive that got no datagram.
enum class NetReceiveFailure { TimedOut, Other };

int netStartup(); // 0 on success
// BOARDSCOUT_TEST_REFUSE_BROADCAST=1 in the environment makes netOpenUdpSocket fail as when the
// system refuses the socket broadcast permission. For tests alone: no system can be told to
// refuse it, yet the start-up failure it leads to (and its exit status) must be seen end to end.
inline bool broadcastRefusedForTest() {
    const char* value = std::getenv("BOARDSCOUT_TEST_REFUSE_BROADCAST");
    return value != nullptr && std::strcmp(value, "1") == 0;
}
// A UDP socket that may send to the broadcast address and whose receives give up after
// `receiveTimeoutMs`; negative on failure, also when broadcasts are refused.
int netOpenUdpSocket(int receiveTimeoutMs);
// Bytes sent, or negative on failure.
int netSendTo(int sock, const void* data, size_t length, const NetAddress& to);
// Length of the datagram received into `buffer` (at most `capacity` bytes), or negative with
// `failure` set. A datagram longer than `capacity`: POSIX sockets cut it to `capacity` bytes
// without an error, so it arrives as an ordinary full datagram; Windows Sockets report it as an
// error (message too long), which comes back here as NetReceiveFailure::Other.
int netReceiveFrom(int sock, void* buffer, size_t capacity, NetAddress* from,
                   NetReceiveFailure* failure);
// Whether a datagram is waiting on `sock`, to be received at once; nothing is taken or waited for.
bool netDatagramWaiting(int sock);
// Receives and drops the datagrams already waiting on `sock`, at most `limit`, without waiting for
// more. How many were dropped.
int netDiscardWaiting(int sock, int limit);
// Fills `list` with at most `capacity` entries, one per IPv4 address of every interface, then one
// (hasIPv4 false) per interface without any. The count, or negative on failure.
int netListInterfaces(NetInterface* list, int capacity);
// Makes every later send on `sock` leave through `iface` only, and its receives take only what
// arrives there, unicast or broadcast. 0, or negative on failure (netLastErrorText tells why).
int netBindToInterface(int sock, const NetInterface& iface);
// Closes a socket that netOpenUdpSocket made (the program itself never does; tests do).
void netCloseSocket(int sock);
// The platform's text for the last socket error.
const char* netLastErrorText();

void sleepSeconds(unsigned int seconds);
void sleepMilliseconds(unsigned int milliseconds);

// Fleet mode.
// Waits at most `timeoutMs` for a datagram on `sock`: 1 when one is there, 0 when none came,
// negative on failure.
int netWaitReadable(int sock, int timeoutMs);
// Asks for a receive buffer of `bytes` (beyond the system's limit for ordinary users where the
// process may); returns the size the system reports in force, or negative on failure.
int netSetReceiveBuffer(int sock, int bytes);
// Makes `stream` write its bytes unchanged (Windows turns LF into CR LF in text mode).
void setBinaryOutput(FILE* stream);
// Makes `stream` read its bytes unchanged (Windows turns CR LF into LF in text mode and ends the
// input at a Ctrl-Z byte).
void setBinaryInput(FILE* stream);
