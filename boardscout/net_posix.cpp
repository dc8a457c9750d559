// POSIX side of the platform layer (Linux and other Unix-like systems).
#ifndef _WIN32

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net_platform.h"

namespace {

int lastSocketError = 0;

sockaddr_in toSockaddr(const NetAddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    std::memcpy(&sa.sin_addr.s_addr, address.ip, 4); // already in network order, first octet first
    return sa;
}

NetAddress fromSockaddr(const sockaddr_in& sa) {
    NetAddress address{};
    std::memcpy(address.ip, &sa.sin_addr.s_addr, 4);
    address.port = ntohs(sa.sin_port);
    return address;
}

} // namespace

int netStartup() {
    return 0;
}

int netOpenUdpSocket(int receiveTimeoutMs) {
    int type = SOCK_DGRAM;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC; // not handed on to programs started later
#endif
    const int sock = socket(AF_INET, type, 0);
    if (sock < 0) {
        lastSocketError = errno;
        return -1;
    }
    // Option failures are not fatal: the socket still works, only less politely.
    timeval timeout{};
    timeout.tv_sec = receiveTimeoutMs / 1000;
    timeout.tv_usec = (receiveTimeoutMs % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return sock;
}

void netCloseSocket(int sock) {
    close(sock);
}

int netSendTo(int sock, const void* data, size_t length, const NetAddress& to) {
    const sockaddr_in sa = toSockaddr(to);
    const ssize_t sent =
        sendto(sock, data, length, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent < 0)
        lastSocketError = errno;
    return static_cast<int>(sent);
}

int netReceiveFrom(int sock, void* buffer, size_t capacity, NetAddress* from,
                   NetReceiveFailure* failure) {
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    // A longer datagram is cut to `capacity` bytes without an error (no MSG_TRUNC asked for).
    const ssize_t received =
        recvfrom(sock, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &saLength);
    if (received < 0) {
        lastSocketError = errno;
        // SO_RCVTIMEO running out shows as EAGAIN / EWOULDBLOCK.
        const bool timedOut = lastSocketError == EAGAIN || lastSocketError == EWOULDBLOCK;
        *failure = timedOut ? NetReceiveFailure::TimedOut : NetReceiveFailure::Other;
        return -1;
    }
    *from = fromSockaddr(sa);
    return static_cast<int>(received);
}

const char* netLastErrorText() {
    return std::strerror(lastSocketError);
}

void sleepSeconds(unsigned int seconds) {
    sleepMilliseconds(seconds * 1000u);
}

void sleepMilliseconds(unsigned int milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // Sleep the whole time even when a signal interrupts.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

#endif // !_WIN32
