// Windows side of the platform layer: Windows Sockets 1.1.
#ifdef _WIN32

#include <winsock2.h> // brings in windows.h after itself

#include <cstring>

#include "net_platform.h"

namespace {

int lastSocketError = 0;
char errorText[256];

sockaddr_in toSockaddr(const NetAddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    std::memcpy(&sa.sin_addr.s_addr, address.ip, 4);
    return sa;
}

} // namespace

int netStartup() {
    WSADATA data;
    return WSAStartup(0x0101, &data); // version 1.1
}

int netOpenUdpSocket(int receiveTimeoutMs) {
    const SOCKET sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock == INVALID_SOCKET) {
        lastSocketError = WSAGetLastError();
        return -1;
    }
    // Winsock takes the receive time-out as a DWORD of milliseconds.
    const DWORD timeout = static_cast<DWORD>(receiveTimeoutMs);
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               static_cast<int>(sizeof timeout));
    const BOOL on = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
               static_cast<int>(sizeof on));
    return static_cast<int>(sock);
}

void netCloseSocket(int sock) {
    closesocket(static_cast<SOCKET>(sock));
}

int netSendTo(int sock, const void* data, size_t length, const NetAddress& to) {
    const sockaddr_in sa = toSockaddr(to);
    const int sent =
        sendto(static_cast<SOCKET>(sock), static_cast<const char*>(data), static_cast<int>(length),
               0, reinterpret_cast<const sockaddr*>(&sa), static_cast<int>(sizeof sa));
    if (sent == SOCKET_ERROR)
        lastSocketError = WSAGetLastError();
    return sent;
}

int netReceiveFrom(int sock, void* buffer, size_t capacity, NetAddress* from,
                   NetReceiveFailure* failure) {
    sockaddr_in sa{};
    int saLength = static_cast<int>(sizeof sa);
    const int received =
        recvfrom(static_cast<SOCKET>(sock), static_cast<char*>(buffer), static_cast<int>(capacity),
                 0, reinterpret_cast<sockaddr*>(&sa), &saLength);
    if (received == SOCKET_ERROR) {
        lastSocketError = WSAGetLastError();
        // 10060: the receive time-out ran out. A datagram longer than `capacity` is an error here
        // (WSAEMSGSIZE) and is reported like any other receive error.
        *failure = lastSocketError == WSAETIMEDOUT ? NetReceiveFailure::TimedOut
                                                   : NetReceiveFailure::Other;
        return -1;
    }
    std::memcpy(from->ip, &sa.sin_addr.s_addr, 4);
    from->port = ntohs(sa.sin_port);
    return received;
}

const char* netLastErrorText() {
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(lastSocketError), 0, errorText,
                                        sizeof errorText, nullptr);
    if (length == 0)
        return "unknown socket error";
    // The system's texts end with a line break; the messages around them carry their own.
    for (DWORD i = length; i > 0 && (errorText[i - 1] == '\r' || errorText[i - 1] == '\n'); --i)
        errorText[i - 1] = '\0';
    return errorText;
}

void sleepSeconds(unsigned int seconds) {
    Sleep(seconds * 1000u);
}

void sleepMilliseconds(unsigned int milliseconds) {
    Sleep(milliseconds);
}

#endif // _WIN32
