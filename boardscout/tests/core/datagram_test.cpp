// Building requests and reading replies, byte by byte, without a socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classic/discovery.h"
#include "classic/queries.h"
#include "harness.h"
#include "wire/datagram.h"

namespace {

// Sender MAC for every signRequest call here; LayoutByRequestType expects it back at bytes 20 to
// 25.
const uint8_t kMac[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};

// Raw bytes of the record, padding included, so tests can check fixed offsets: type at byte 26,
// data from byte 27.
std::vector<uint8_t> bytesOf(const ConfigPacket& packet) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&packet);
    return std::vector<uint8_t>(p, p + sizeof packet);
}

// A record whose every byte is 0xAA, as left behind by an earlier datagram.
ConfigPacket usedPacket() {
    ConfigPacket packet;
    // Any byte still 0xAA after signing is one that signRequest left as it was.
    std::memset(&packet, 0xaa, sizeof packet);
    return packet;
}

std::string digestHex(const ConfigPacket& packet) {
    return testkit::toHex(packet.md5, 16);
}

// For every type the first four bytes are one fixed signature, and md5 must equal payloadDigest of
// the signed record; getter types pass nullptr with length 0, so their whole payload keeps 0xAA.
TEST(SignedRequest, LayoutByRequestType) {
    const uint8_t address[8] = {0x0a, 0, 0x01, 0, 0x02, 0, 0x03, 0}; // 10.1.2.3
    const uint8_t dhcpOn[1] = {1};
    struct Case {
        int type;
        const uint8_t* data;
        unsigned int length;
    } cases[] = {
        {IP_SET_PKT, address, 8},      {NETMASK_SET_PKT, address, 8}, {DHCP_SET_PKT, dhcpOn, 1},
        {IP_INFO_GET_PKT, nullptr, 0}, {NAME_GET_PKT, nullptr, 0},    {DOMAIN_GET_PKT, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ConfigPacket packet = usedPacket();
        signRequest(&packet, kMac, c.type, c.data, c.length);
        const std::vector<uint8_t> bytes = bytesOf(packet);
        EXPECT_EQ(testkit::toHex(bytes.data(), 4), "f4f99ca2");
        EXPECT_EQ(0, std::memcmp(&bytes[20], kMac, kMacBytes));
        EXPECT_EQ(bytes[26], c.type);
        for (unsigned int i = 0; i < c.length; ++i)
            EXPECT_EQ(bytes[27 + i], c.data[i]) << i;
        // What the request does not fill goes out as the record held it, the padding too.
        for (size_t i = 27 + c.length; i < kPacketBytes; ++i)
            EXPECT_EQ(bytes[i], 0xaa) << i;
        uint8_t expected[16];
        payloadDigest(packet, expected);
        EXPECT_EQ(0, std::memcmp(packet.md5, expected, 16));
    }
}

// A zeroed record makes the hashed payload fully known (eight address bytes, then zeros), so this
// fixed digest pins down exactly what is hashed.
TEST(SignedRequest, AddressRequestOnACleanRecordHasTheKnownDigest) {
    const uint8_t address[8] = {0x0a, 0, 0x01, 0, 0x02, 0, 0x03, 0};
    ConfigPacket packet{};
    signRequest(&packet, kMac, IP_SET_PKT, address, sizeof address);
    EXPECT_EQ(digestHex(packet), "7cbc7c4dfbfd8b6dd1aaa5158606fb24");
}

TEST(SignedRequest, DigestCoversEveryPayloadByteAndNothingElse) {
    ConfigPacket base{};
    signRequest(&base, kMac, NAME_SET_PKT, "board", 6);
    const std::string baseDigest = digestHex(base);

    for (size_t i = 0; i < kPayloadBytes; ++i) {
        ConfigPacket changed = base;
        changed.payload[i] ^= 0x01;
        // Passing nullptr with length 0 copies nothing, so the flipped byte stays and only the
        // digest is recomputed over it.
        signRequest(&changed, kMac, NAME_SET_PKT, nullptr, 0);
        EXPECT_NE(digestHex(changed), baseDigest) << "payload byte " << i;
    }
    const uint8_t otherMac[kMacBytes] = {1, 2, 3, 4, 5, 6};
    ConfigPacket header = base;
    header.padding = 0x55;
    // MAC, type and padding change while the payload does not, so an equal digest shows those
    // bytes are not hashed.
    signRequest(&header, otherMac, DOMAIN_SET_PKT, nullptr, 0);
    EXPECT_EQ(digestHex(header), baseDigest) << "signature, MAC, type and padding are not digested";
}

TEST(SignedRequest, DataIsCutTo68Bytes) {
    uint8_t data[200];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = uint8_t(i + 1);
    ConfigPacket packet = usedPacket();
    // Only kPayloadBytes, 68, of the 200 bytes are copied; padding that still reads 0xAA shows
    // nothing spills past the field.
    signRequest(&packet, kMac, DOMAIN_SET_PKT, data, sizeof data);
    EXPECT_EQ(0, std::memcmp(packet.payload, data, kPayloadBytes));
    EXPECT_EQ(packet.padding, 0xaa);
}

TEST(ReplyCopy, AddressReplyFieldByField) {
    ConfigPacket reply{};
    // Layout read back: bytes 0-3 IP, 4-7 netmask, 8 DHCP, 9-12 gateway, 13-16 DNS, 17 security;
    // the 0x77 fill from byte 18 on is never read.
    const uint8_t payload[] = {0x0a, 0x00, 0x00, 0x05, 0xff, 0xff, 0xff, 0x00, 0x01,
                               0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00, 0x02, 0x00};
    std::memcpy(reply.payload, payload, sizeof payload);
    std::memset(reply.payload + sizeof payload, 0x77, kPayloadBytes - sizeof payload); // not read

    BoardRecord block;
    // A preset name checks that an address reply leaves name and nameRead alone.
    block.name = "kept";
    takeAddressReply(reply.payload, &block);
    EXPECT_EQ(testkit::toHex(block.ip, 4), "0a000005");
    EXPECT_EQ(testkit::toHex(block.netmask, 4), "ffffff00");
    EXPECT_EQ(block.dhcp, 1);
    EXPECT_EQ(testkit::toHex(block.gateway, 4), "0a000001");
    EXPECT_EQ(testkit::toHex(block.dns, 4), "0a000002");
    EXPECT_EQ(block.security, 0);
    EXPECT_EQ(block.name, "kept");
    EXPECT_TRUE(block.addressesRead);
    EXPECT_FALSE(block.nameRead);
}

TEST(ReplyCopy, NameAndDomainAreTheBytesBeforeTheFirstNulOfTheirField) {
    struct Case {
        std::string sent; // payload text; the rest of the payload is 'x'
        bool withNul;
        std::string name; // what the record holds afterwards
        std::string domain;
    } cases[] = {
        {"lab-east", true, "lab-east", "lab-east"},
        {"", true, "", ""},
        {std::string(40, 'n'), true, std::string(40, 'n'), std::string(40, 'n')},
        // Without a NUL a text is its whole field: 41 and 68 bytes.
        {"", false, std::string(41, 'x'), std::string(68, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        ConfigPacket reply{};
        std::memset(reply.payload, 'x', kPayloadBytes);
        std::memcpy(reply.payload, c.sent.data(), c.sent.size());
        if (c.withNul)
            reply.payload[c.sent.size()] = '\0';
        // The padding is 'x' too, so a domain read running one byte past its 68-byte field would
        // give 69 characters instead of 68.
        reply.padding = 'x';
        BoardRecord block;
        // A longer preset string checks that each reader replaces the text rather than keeping a
        // leftover tail.
        block.name = block.domain = std::string(100, 'y');
        takeNameReply(reply.payload, &block);
        takeDomainReply(reply.payload, &block);
        EXPECT_EQ(block.name, c.name);
        EXPECT_EQ(block.domain, c.domain);
    }
}

TEST(BoardList, MacMatchIsExactOnAllSixBytes) {
    const uint8_t mac[kMacBytes] = {0x00, 0x90, 0xc2, 0x3a, 0x5e, 0x07};
    // Slot 4 of the shared boardList is written directly, and MAC_match compares a given MAC
    // against that slot.
    std::memcpy(boardList[4], mac, kMacBytes);
    EXPECT_TRUE(MAC_match(4, boardList[4]));
    EXPECT_TRUE(MAC_match(4, mac));
    for (size_t i = 0; i < kMacBytes; ++i) {
        uint8_t other[kMacBytes];
        std::memcpy(other, mac, kMacBytes);
        // Flipping one bit per byte shows that each of the six bytes is compared.
        other[i] ^= 0x01;
        EXPECT_FALSE(MAC_match(4, other)) << "byte " << i;
    }
}

} // namespace
