// Windows side of the platform layer: Windows Sockets 1.1, and the IP Helper API for -if.

#include <winsock2.h> // brings in windows.h after itself

// The IP Helper API needs the socket declarations first.
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>

#include "wire/net_platform.h"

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

// The adapter list of the IP Helper API, IPv4 and IPv6 alike, so that an adapter without an IPv4
// address is seen too. Empty with lastSocketError set on failure.
std::vector<unsigned char> adapterList() {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    // The list may grow between the calls; a few tries are enough.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> buffer(size);
        const ULONG result =
            GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_BUFFER_OVERFLOW) {
            lastSocketError = static_cast<int>(result);
            return {};
        }
    }
    lastSocketError = ERROR_BUFFER_OVERFLOW;
    return {};
}

NetInterface adapterEntry(const IP_ADAPTER_ADDRESSES& adapter) {
    NetInterface iface{};
    // The name as ipconfig shows it, in the code page of the command line it is compared with.
    if (WideCharToMultiByte(CP_ACP, 0, adapter.FriendlyName, -1, iface.name,
                            static_cast<int>(sizeof iface.name), nullptr, nullptr) == 0)
        iface.name[0] = '\0';
    iface.up = adapter.OperStatus == IfOperStatusUp;
    iface.broadcast = adapter.IfType != IF_TYPE_SOFTWARE_LOOPBACK &&
                      adapter.IfType != IF_TYPE_PPP && adapter.IfType != IF_TYPE_TUNNEL;
    return iface;
}

} // namespace

int netListInterfaces(NetInterface* list, int capacity) {
    const std::vector<unsigned char> buffer = adapterList();
    if (buffer.empty())
        return -1;
    int count = 0;
    for (const IP_ADAPTER_ADDRESSES* adapter =
             reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr && count < capacity; adapter = adapter->Next) {
        const NetInterface base = adapterEntry(*adapter);
        bool anyIPv4 = false;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
             unicast != nullptr && count < capacity; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            NetInterface iface = base;
            std::memcpy(iface.ip, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
            iface.hasIPv4 = true;
            list[count++] = iface;
            anyIPv4 = true;
        }
        if (!anyIPv4 && count < capacity)
            list[count++] = base;
    }
    return count;
}

int netBindToInterface(int sock, const NetInterface& iface) {
    // Bound to the adapter's address, the socket's limited broadcasts leave through that adapter
    // and it receives the replies that arrive there. The system picks the port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    std::memcpy(&sa.sin_addr.s_addr, iface.ip, 4);
    if (bind(static_cast<SOCKET>(sock), reinterpret_cast<const sockaddr*>(&sa),
             static_cast<int>(sizeof sa)) == SOCKET_ERROR) {
        lastSocketError = WSAGetLastError();
        return -1;
    }
    return 0;
}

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
    // Without broadcast permission no request can reach a board.
    if (broadcastRefusedForTest() ||
        setsockopt(sock, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                   static_cast<int>(sizeof on)) != 0) {
        closesocket(sock);
        return -1;
    }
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

bool netDatagramWaiting(int sock) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(sock), &readable);
    timeval now{0, 0};
    return select(0, &readable, nullptr, nullptr, &now) == 1;
}

int netDiscardWaiting(int sock, int limit) {
    int discarded = 0;
    char scrap[512];
    for (int attempt = 0; attempt < limit && netDatagramWaiting(sock); ++attempt) {
        // A datagram longer than the buffer is dropped whole, reported as WSAEMSGSIZE.
        if (recv(static_cast<SOCKET>(sock), scrap, static_cast<int>(sizeof scrap), 0) !=
                SOCKET_ERROR ||
            WSAGetLastError() == WSAEMSGSIZE)
            ++discarded;
    }
    return discarded;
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

int netWaitReadable(int sock, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(sock), &readable);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &timeout);
    if (ready == SOCKET_ERROR) {
        lastSocketError = WSAGetLastError();
        return -1;
    }
    return ready > 0 ? 1 : 0;
}

int netSetReceiveBuffer(int sock, int bytes) {
    setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_RCVBUF,
               reinterpret_cast<const char*>(&bytes), static_cast<int>(sizeof bytes));
    int granted = 0;
    int length = static_cast<int>(sizeof granted);
    if (getsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_RCVBUF,
                   reinterpret_cast<char*>(&granted), &length) == SOCKET_ERROR) {
        lastSocketError = WSAGetLastError();
        return -1;
    }
    return granted;
}

void setBinaryOutput(FILE* stream) {
    fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

void setBinaryInput(FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
}
