// boardscout: one received datagram of 0 to 200 bytes, whatever it holds, through discovery, the
// replies to the read queries, the copies into the configuration record and what is printed from
// them. The socket is fake_net.cpp's: the datagram is served to the program's receives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classic/board_list.h"
#include "classic/discovery.h"
#include "classic/menu.h"
#include "classic/queries.h"
#include "classic/transport.h"
#include "fake_net.h"
#include "wire/datagram.h"

namespace {

constexpr size_t kMaxDatagram = 200;
constexpr size_t kMacOffset = 20;
constexpr size_t kTypeOffset = 26;
constexpr size_t kPayloadOffset = 27;

struct Datagram {
    const uint8_t* bytes;
    size_t size;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void checkRecord() {
    if (numBoardsDiscovered < 0 || numBoardsDiscovered > kMaxBoards) {
        fail("board count out of range");
    }
    if (configBlock.name.size() > kNameFieldBytes ||
        configBlock.domain.size() > kDomainFieldBytes) {
        fail("name or domain longer than its field");
    }
}

NetAddress start() {
    fakeNetReset();
    list_ips = 0;
    list_ipbymac = 0;
    numBoardsDiscovered = 0;
    configBlock = BoardRecord{};
    NetAddress broadcast{};
    if (openTransport(&broadcast, nullptr) < 0) {
        fail("fake socket refused");
    }
    return broadcast;
}

// Discovery that receives the datagram `times` times from `port`, then silence.
void discover(FILE* out, const Datagram& d, int times, uint16_t port, bool quiet) {
    NetAddress broadcast = start();
    list_ips = quiet ? 1 : 0;
    for (int i = 0; i < times; ++i) {
        fakeNetQueueDatagram(d.bytes, d.size, port);
    }
    discoverBoards(out, &broadcast);
    listBoards(out);
    checkRecord();
}

// Board 1 carries the datagram's own MAC address, so a reply of the right type is taken.
void selectSenderAsBoard(const Datagram& d) {
    std::memset(boardList[0], 0, kMacBytes);
    if (d.size > kMacOffset) {
        size_t count = d.size - kMacOffset < kMacBytes ? d.size - kMacOffset : kMacBytes;
        std::memcpy(boardList[0], d.bytes + kMacOffset, count);
    }
    numBoardsDiscovered = 1;
}

// The three read queries, each answered by the datagram as it came.
void queryAsReceived(FILE* out, const Datagram& d, bool longDatagramIsError) {
    NetAddress broadcast = start();
    fakeNetSetLongDatagramIsError(longDatagramIsError);
    selectSenderAsBoard(d);
    for (int i = 0; i < 3; ++i) {
        fakeNetQueueDatagram(d.bytes, d.size, CONFIG_PORT);
    }
    getConfigBlock(out, 0, &broadcast);
    checkRecord();
}

// Each query answered by the datagram with that query's type and the board's MAC address put in
// (where the datagram reaches that far): every reply copy sees the datagram's payload. Then the
// menu draws the record and goes back.
void queryAsReply(FILE* out, const Datagram& d) {
    NetAddress broadcast = start();
    selectSenderAsBoard(d);
    uint8_t reply[kMaxDatagram];
    std::memcpy(reply, d.bytes, d.size);
    const int8_t types[] = {IP_INFO_GET_PKT, NAME_GET_PKT, DOMAIN_GET_PKT};
    for (int8_t type : types) {
        if (d.size > kTypeOffset) {
            reply[kTypeOffset] = static_cast<uint8_t>(type);
        }
        fakeNetQueueDatagram(reply, d.size, CONFIG_PORT);
    }
    if (d.size > kTypeOffset) {
        std::memcpy(boardList[0], reply + kMacOffset, kMacBytes);
    }
    // The menu queries again: the same replies once more.
    for (int8_t type : types) {
        if (d.size > kTypeOffset) {
            reply[kTypeOffset] = static_cast<uint8_t>(type);
        }
        fakeNetQueueDatagram(reply, d.size, CONFIG_PORT);
    }
    getConfigBlock(out, 0, &broadcast);
    checkRecord();
    char keys[] = "b\n";
    FILE* in = fmemopen(keys, sizeof keys - 1, "r");
    configBoard(in, out, 0, &broadcast);
    std::fclose(in);
    checkRecord();
}

// The list modes with two well-behaved boards whose replies carry the datagram's payload bytes,
// and the datagram arriving first among the discovery answers.
void listModes(FILE* out, const Datagram& d) {
    uint8_t payload[kPayloadBytes] = {};
    if (d.size > kPayloadOffset) {
        size_t count =
            d.size - kPayloadOffset < kPayloadBytes ? d.size - kPayloadOffset : kPayloadBytes;
        std::memcpy(payload, d.bytes + kPayloadOffset, count);
    }
    NetAddress broadcast = start();
    list_ips = 1;
    fakeNetQueueDatagram(d.bytes, d.size, CONFIG_PORT);
    fakeNetSimulateBoards(2, payload);
    printIPListing(out, out, &broadcast);
    checkRecord();

    broadcast = start();
    list_ipbymac = 1;
    fakeNetQueueDatagram(d.bytes, d.size, CONFIG_PORT);
    fakeNetSimulateBoards(2, payload);
    uint8_t mac[kMacBytes];
    fakeNetBoardMac(1, mac);
    printMACLookup(out, &broadcast, mac);
    checkRecord();
    list_ips = 0;
    list_ipbymac = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxDatagram) {
        return 0;
    }
    Datagram d{data, size};
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);

    discover(out, d, 1, CONFIG_PORT, false);
    discover(out, d, 1, CONFIG_PORT + 1, false);
    // More answers than the board list holds.
    discover(out, d, kMaxBoards + 10, CONFIG_PORT, true);
    discover(out, d, kMaxBoards + 10, CONFIG_PORT, false);

    queryAsReceived(out, d, false);
    queryAsReceived(out, d, true);
    queryAsReply(out, d);
    listModes(out, d);

    std::fclose(out);
    std::free(shown);
    return 0;
}
