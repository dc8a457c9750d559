// POSIX side of the platform layer (Linux and other Unix-like systems).

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "wire/net_platform.h"

namespace {

int lastSocketError = 0;
// The last error came from binding to a device without the right to: worth a hint.
bool lastErrorWasDeviceBindRefused = false;
char errorText[256];

void setLastError(int error) {
    lastSocketError = error;
    lastErrorWasDeviceBindRefused = false;
}

void copyName(char* to, size_t size, const char* name) {
    std::snprintf(to, size, "%s", name);
}

bool listed(const NetInterface* list, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(list[i].name, name) == 0)
            return true;
    return false;
}

NetInterface interfaceEntry(const ifaddrs& entry) {
    NetInterface iface{};
    copyName(iface.name, sizeof iface.name, entry.ifa_name);
    iface.up = (entry.ifa_flags & IFF_UP) != 0;
    iface.broadcast = (entry.ifa_flags & IFF_BROADCAST) != 0 &&
                      (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) == 0;
    return iface;
}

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
        setLastError(errno);
        return -1;
    }
    // Option failures are not fatal: the socket still works, only less politely.
    timeval timeout{};
    timeout.tv_sec = receiveTimeoutMs / 1000;
    timeout.tv_usec = (receiveTimeoutMs % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    // Without broadcast permission no request can reach a board.
    if (broadcastRefusedForTest() ||
        setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

int netListInterfaces(NetInterface* list, int capacity) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        setLastError(errno);
        return -1;
    }
    int count = 0;
    for (const ifaddrs* e = all; e != nullptr && count < capacity; e = e->ifa_next) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET)
            continue;
        NetInterface iface = interfaceEntry(*e);
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
        std::memcpy(iface.ip, &address->sin_addr.s_addr, 4);
        iface.hasIPv4 = true;
        list[count++] = iface;
    }
    // Every interface shows up at least once more, with its link-layer or another address.
    for (const ifaddrs* e = all; e != nullptr && count < capacity; e = e->ifa_next) {
        if (!listed(list, count, e->ifa_name))
            list[count++] = interfaceEntry(*e);
    }
    freeifaddrs(all);
    return count;
}

int netBindToInterface(int sock, const NetInterface& iface) {
#ifdef SO_BINDTODEVICE
    // Bound to the device, the socket sends a limited broadcast out of that device whatever the
    // routes say, and receives there both unicast and broadcast replies to its port.
    if (setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, iface.name,
                   static_cast<socklen_t>(std::strlen(iface.name) + 1)) != 0) {
        setLastError(errno);
        // Since Linux 5.7 a socket not yet bound to a device may bind without privilege; before,
        // it takes CAP_NET_RAW.
        lastErrorWasDeviceBindRefused = errno == EPERM;
        return -1;
    }
    return 0;
#else
    // Elsewhere: bind to the interface's address, which picks the interface for the broadcasts
    // on most systems.
    const sockaddr_in sa =
        toSockaddr(NetAddress{{iface.ip[0], iface.ip[1], iface.ip[2], iface.ip[3]}, 0});
    if (bind(sock, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        setLastError(errno);
        return -1;
    }
    return 0;
#endif
}

void netCloseSocket(int sock) {
    close(sock);
}

int netSendTo(int sock, const void* data, size_t length, const NetAddress& to) {
    const sockaddr_in sa = toSockaddr(to);
    const ssize_t sent =
        sendto(sock, data, length, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent < 0)
        setLastError(errno);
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
        setLastError(errno);
        // SO_RCVTIMEO running out shows as EAGAIN / EWOULDBLOCK.
        const bool timedOut = lastSocketError == EAGAIN || lastSocketError == EWOULDBLOCK;
        *failure = timedOut ? NetReceiveFailure::TimedOut : NetReceiveFailure::Other;
        return -1;
    }
    *from = fromSockaddr(sa);
    return static_cast<int>(received);
}

bool netDatagramWaiting(int sock) {
    pollfd watch{sock, POLLIN, 0};
    return poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN) != 0;
}

int netDiscardWaiting(int sock, int limit) {
    int discarded = 0;
    // One byte is enough: a datagram received into a shorter buffer is dropped whole.
    char scrap[1];
    for (int attempt = 0; attempt < limit; ++attempt) {
        if (recv(sock, scrap, sizeof scrap, MSG_DONTWAIT) < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: nothing more is waiting
        }
        ++discarded;
    }
    return discarded;
}

const char* netLastErrorText() {
    if (lastErrorWasDeviceBindRefused) {
        std::snprintf(errorText, sizeof errorText,
                      "%s (before Linux 5.7 this needs the CAP_NET_RAW capability)",
                      std::strerror(lastSocketError));
        return errorText;
    }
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

int netWaitReadable(int sock, int timeoutMs) {
    pollfd watch{sock, POLLIN, 0};
    const int ready = poll(&watch, 1, timeoutMs);
    if (ready < 0) {
        setLastError(errno);
        return errno == EINTR ? 0 : -1;
    }
    return ready > 0 ? 1 : 0;
}

int netSetReceiveBuffer(int sock, int bytes) {
#ifdef SO_RCVBUFFORCE
    // With CAP_NET_ADMIN (root) the buffer may pass net.core.rmem_max; without, SO_RCVBUF is
    // capped there.
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
#endif
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) {
        setLastError(errno);
        return -1;
    }
    return granted;
}

void setBinaryOutput(FILE*) {}

void setBinaryInput(FILE*) {}
