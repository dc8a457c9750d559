// Fuzzing side of boardscout's platform layer: see fake_net.h. Functions that net_platform.h
// gains later get a stub here too.
#include "fake_net.h"

#include <cstring>
#include <deque>
#include <vector>

#include "wire/datagram.h"

namespace {

// More queued receives than any code path asks for before a time-out; bounds the memory.
constexpr size_t kMaxQueued = 512;
// netOpenUdpSocket always hands out this descriptor, and the other socket calls treat any other
// value as a failure or as having nothing waiting.
constexpr int kFakeSocket = 3;
constexpr int kMaxBoards = 8;

// One outcome for a later netReceiveFrom: when failed is set, only failure is read; otherwise
// bytes and port describe a datagram.
struct QueuedReceive {
    bool failed;
    NetReceiveFailure failure;
    std::vector<uint8_t> bytes;
    uint16_t port;
};

// State shared by every fake call; fakeNetReset restores these defaults, and sent counts only the
// sends that succeeded.
struct FakeNet {
    std::deque<QueuedReceive> queue;
    bool longDatagramIsError = false;
    bool sendFails = false;
    bool boardsSilent = false;
    int boards = 0;
    uint8_t payload[kPayloadBytes] = {};
    size_t sent = 0;
};

FakeNet fake;

// Once kMaxQueued entries wait, further receives are dropped without notice.
void queue(QueuedReceive receive) {
    if (fake.queue.size() < kMaxQueued) {
        fake.queue.push_back(std::move(receive));
    }
}

// Builds board k's reply with its MAC and the given type; the digest is computed after every other
// field is filled in, so it covers the copied payload. A null payload leaves the payload zeroed.
void queueBoardReply(int k, int8_t type, const uint8_t* payload) {
    ConfigPacket reply{};
    putSignature(&reply);
    fakeNetBoardMac(k, reply.mac_addr);
    reply.type = type;
    if (payload != nullptr) {
        std::memcpy(reply.payload, payload, kPayloadBytes);
    }
    payloadDigest(reply, reply.md5);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&reply);
    queue({false, NetReceiveFailure::TimedOut, {bytes, bytes + sizeof reply}, CONFIG_PORT});
}

// What the simulated boards answer to one request.
void answer(const uint8_t* data, size_t length) {
    // A request shorter than a ConfigPacket is ignored, because the memcpy below needs a whole
    // packet.
    if (fake.boards == 0 || length < sizeof(ConfigPacket)) {
        return;
    }
    ConfigPacket request;
    std::memcpy(&request, data, sizeof request);
    // Discovery is answered by every board before boardsSilent is checked, so silent boards still
    // show up and then answer nothing else.
    if (request.type == DISCOVMAC_PKT) {
        for (int k = 0; k < fake.boards; ++k) {
            queueBoardReply(k, MAC_PKT, nullptr);
        }
        return;
    }
    if (fake.boardsSilent || (request.type != IP_INFO_GET_PKT && request.type != NAME_GET_PKT &&
                              request.type != DOMAIN_GET_PKT)) {
        return;
    }
    // Only the board whose MAC matches answers, and every board shares one payload. For example, a
    // request ending in 0x12 reaches board 2.
    for (int k = 0; k < fake.boards; ++k) {
        uint8_t mac[kMacBytes];
        fakeNetBoardMac(k, mac);
        if (std::memcmp(mac, request.mac_addr, kMacBytes) == 0) {
            queueBoardReply(k, request.type, fake.payload);
        }
    }
}

} // namespace

void fakeNetReset() {
    fake.queue.clear();
    fake.longDatagramIsError = false;
    fake.sendFails = false;
    fake.boardsSilent = false;
    fake.boards = 0;
    std::memset(fake.payload, 0, sizeof fake.payload);
    fake.sent = 0;
}

void fakeNetQueueDatagram(const uint8_t* bytes, size_t length, uint16_t port) {
    queue({false, NetReceiveFailure::TimedOut, {bytes, bytes + length}, port});
}

void fakeNetQueueFailure(NetReceiveFailure failure) {
    queue({true, failure, {}, 0});
}

void fakeNetSetLongDatagramIsError(bool isError) {
    fake.longDatagramIsError = isError;
}

void fakeNetSetSendFails(bool fails) {
    fake.sendFails = fails;
}

void fakeNetSetBoardsSilent(bool silent) {
    fake.boardsSilent = silent;
}

// The count is clamped to 0..kMaxBoards: 12 gives 8, and -3 gives 0. The payload must hold
// kPayloadBytes.
void fakeNetSimulateBoards(int count, const uint8_t* payload) {
    fake.boards = count < 0 ? 0 : count > kMaxBoards ? kMaxBoards : count;
    std::memcpy(fake.payload, payload, kPayloadBytes);
}

// The last byte is 0x10 + k, so boards 0 to 7 end in 0x10 to 0x17.
void fakeNetBoardMac(int k, uint8_t mac[6]) {
    const uint8_t base[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x00};
    std::memcpy(mac, base, kMacBytes);
    mac[5] = static_cast<uint8_t>(0x10 + k);
}

size_t fakeNetSentCount() {
    return fake.sent;
}

// The platform layer.

int netStartup() {
    return 0;
}

int netOpenUdpSocket(int) {
    return kFakeSocket;
}

// The boards answer inside the send, so their replies are already queued before the target's next
// receive. A failed send is not counted.
int netSendTo(int sock, const void* data, size_t length, const NetAddress&) {
    if (sock != kFakeSocket || fake.sendFails) {
        return -1;
    }
    ++fake.sent;
    answer(static_cast<const uint8_t*>(data), length);
    return static_cast<int>(length);
}

// The checks run in order: wrong socket (Other), empty queue (TimedOut), then the popped entry. An
// over-long entry is consumed even when it becomes an error.
int netReceiveFrom(int sock, void* buffer, size_t capacity, NetAddress* from,
                   NetReceiveFailure* failure) {
    if (sock != kFakeSocket) {
        *failure = NetReceiveFailure::Other;
        return -1;
    }
    if (fake.queue.empty()) {
        *failure = NetReceiveFailure::TimedOut;
        return -1;
    }
    QueuedReceive next = std::move(fake.queue.front());
    fake.queue.pop_front();
    if (next.failed) {
        *failure = next.failure;
        return -1;
    }
    if (next.bytes.size() > capacity && fake.longDatagramIsError) {
        *failure = NetReceiveFailure::Other;
        return -1;
    }
    // Without the error setting, a long datagram is cut to capacity: 600 bytes into 512 returns
    // 512, and the rest is lost.
    size_t length = next.bytes.size() < capacity ? next.bytes.size() : capacity;
    if (length > 0) {
        std::memcpy(buffer, next.bytes.data(), length);
    }
    *from = NetAddress{{10, 0, 0, 99}, next.port};
    return static_cast<int>(length);
}

bool netDatagramWaiting(int sock) {
    return sock == kFakeSocket && !fake.queue.empty();
}

// The queue stands for what arrives after the target's requests, so nothing has been waiting
// before one: nothing is dropped, and every queued datagram still reaches a receive.
int netDiscardWaiting(int, int) {
    return 0;
}

// One broadcast-capable interface and loopback, so that -if finds a name and an address to take.
int netListInterfaces(NetInterface* list, int capacity) {
    // Entries beyond capacity are left out: with a capacity of 1, only fz0 is listed.
    const NetInterface interfaces[] = {
        {"fz0", {10, 0, 0, 1}, true, true, true},
        {"lo", {127, 0, 0, 1}, true, true, false},
    };
    int count = 0;
    for (const NetInterface& iface : interfaces) {
        if (count < capacity)
            list[count++] = iface;
    }
    return count;
}

int netBindToInterface(int, const NetInterface&) {
    return 0;
}

void netCloseSocket(int) {}

const char* netLastErrorText() {
    return "fake socket error";
}

void sleepSeconds(unsigned int) {}

void sleepMilliseconds(unsigned int) {}

int netWaitReadable(int sock, int) {
    return sock == kFakeSocket && !fake.queue.empty() ? 1 : 0;
}

// Reports the requested size as granted.
int netSetReceiveBuffer(int, int bytes) {
    return bytes;
}

void setBinaryOutput(FILE*) {}

void setBinaryInput(FILE*) {}
