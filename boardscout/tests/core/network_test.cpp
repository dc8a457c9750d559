// Transport, discovery and queries against the board simulator over real UDP, each test case in
// a private network namespace of its own (kit_add_gtest NETWORK).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <linux/capability.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "classic/discovery.h"
#include "classic/queries.h"
#include "classic/transport.h"
#include "harness.h"
#include "wire/datagram.h"

namespace {

// One simulated board's settings as text, in the order boardArg joins them; dhcp and security are
// plain integers, printed with std::to_string.
struct TestBoard {
    const char* mac;
    const char* ip;
    const char* netmask;
    int dhcp;
    const char* gateway;
    const char* dns;
    int security;
    const char* name;
    const char* domain;
};

// The simulator's three default boards, in the order they answer.
const TestBoard kBoards[3] = {
    {"00:90:c2:3a:5e:07", "10.10.0.21", "255.255.255.0", 0, "10.10.0.1", "10.10.0.2", 0, "lab-east",
     "plant.example"},
    {"00:90:c2:01:0b:0c", "192.168.1.20", "255.255.0.0", 1, "192.168.1.1", "192.168.1.2", 1,
     "press-line-2", "factory.example"},
    {"00:90:c2:ff:00:a1", "172.16.5.9", "255.255.255.240", 0, "172.16.5.1", "172.16.5.1", 0,
     "boiler", ""},
};

// Joins the fields with commas and no escaping, so no field may itself hold a comma; the empty
// domain of the third board becomes a trailing comma, as in "...,0,boiler,".
std::string boardArg(const TestBoard& b) {
    return std::string(b.mac) + "," + b.ip + "," + b.netmask + "," + std::to_string(b.dhcp) + "," +
           b.gateway + "," + b.dns + "," + std::to_string(b.security) + "," + b.name + "," +
           b.domain;
}

// Six arguments, one "--board" pair for each kBoards entry, kept in kBoards order.
std::vector<std::string> threeBoards() {
    return {"--board", boardArg(kBoards[0]), "--board", boardArg(kBoards[1]),
            "--board", boardArg(kBoards[2])};
}

// Takes args by value, so the caller's vector is left as it was; with(threeBoards(), {"--fault",
// "x"}) yields eight strings, the extra two last.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Seventeen characters plus the terminating NUL fill text[18] exactly; the hex is lower case with
// leading zeros, so the result compares directly with the MAC strings in kBoards.
std::string macText(const uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// sscanf's count is not checked, so the text must hold six colon-separated hex fields, as every
// kBoards entry does; each value is read as unsigned int because %x needs one, then narrowed to a
// byte.
void putMac(const char* text, uint8_t* mac) {
    unsigned int b[kMacBytes];
    std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (size_t i = 0; i < kMacBytes; ++i)
        mac[i] = uint8_t(b[i]);
}

std::string dotted(const uint8_t* ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

// The packet's raw memory, sizeof packet bytes, for comparing byte for byte with what the
// simulator logged.
std::vector<uint8_t> bytesOf(const ConfigPacket& packet) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&packet);
    return std::vector<uint8_t>(p, p + sizeof packet);
}

// configBlock in three readable parts, so that a test names which parts a query changed.
std::string addressPart(const BoardRecord& c) {
    // dhcp and security are cast to int so that they print as numbers, not as characters.
    return "ip=" + dotted(c.ip) + " mask=" + dotted(c.netmask) +
           " dhcp=" + std::to_string(int(c.dhcp)) + " gw=" + dotted(c.gateway) +
           " dns=" + dotted(c.dns) + " secur=" + std::to_string(int(c.security));
}
// Same layout as the BoardRecord overload, so the two strings are equal exactly when the record
// holds this board's values.
std::string addressPart(const TestBoard& b) {
    return std::string("ip=") + b.ip + " mask=" + b.netmask + " dhcp=" + std::to_string(b.dhcp) +
           " gw=" + b.gateway + " dns=" + b.dns + " secur=" + std::to_string(b.security);
}

// What configBlock held before a query: another board's values.
BoardRecord previousBoard() {
    BoardRecord block;
    const uint8_t ip[4] = {1, 2, 3, 4};
    std::memcpy(block.ip, ip, 4);
    std::memcpy(block.netmask, ip, 4);
    std::memcpy(block.gateway, ip, 4);
    std::memcpy(block.dns, ip, 4);
    block.dhcp = 7;
    block.security = 7;
    block.name = "previous";
    block.domain = "previous.example";
    return block;
}

// Each test gets a freshly opened transport socket, cleared discovery state and configBlock, and a
// capture for the text the code under test writes; each test starts the simulator itself with its
// own arguments.
class BoardNetwork : public ::testing::Test {
  protected:
    NetAddress broadcast{};
    testkit::Simulator simulator;
    testkit::OutputCapture output;

    // The board list, counters, list flags, configPacket and configBlock are globals that keep
    // their values from one test to the next, so each is reset here; the skip comes first, so
    // outside a private namespace no socket is opened.
    void SetUp() override {
        if (!testkit::insidePrivateNetwork())
            GTEST_SKIP() << testkit::kNotInPrivateNetwork;
        std::memset(boardList, 0, sizeof boardList);
        numBoardsDiscovered = 0;
        list_ips = list_ipbymac = 0;
        std::memset(&configPacket, 0, sizeof configPacket);
        configBlock = BoardRecord{};
        // Opening must succeed before anything else runs; the two checks after it pin the
        // destination it put into broadcast, the limited broadcast address and port 9999.
        ASSERT_EQ(openTransport(&broadcast, nullptr), 0);
        EXPECT_EQ(dotted(broadcast.ip), "255.255.255.255");
        EXPECT_EQ(broadcast.port, 9999);
    }

    // sockfd is global and some tests close it themselves, so it is closed only while still open
    // and then set to -1, so that it is never closed twice.
    void TearDown() override {
        if (sockfd >= 0)
            netCloseSocket(sockfd);
        sockfd = -1;
        simulator.stop();
    }

    // The simulator's error text is attached to the failure message.
    void startSimulator(const std::vector<std::string>& args) {
        std::string error;
        ASSERT_TRUE(simulator.start(args, &error)) << error;
    }

    // The board list as discovery would leave it for the three test boards.
    void knowThreeBoards() {
        // Lets a query name boards 0 to 2 by index without running discovery; the indexes match
        // kBoards.
        for (int i = 0; i < 3; ++i)
            putMac(kBoards[i].mac, boardList[i]);
        numBoardsDiscovered = 3;
    }

    // Only the first numBoardsDiscovered entries are turned into text, so comparing the vector
    // also checks the count.
    std::vector<std::string> discoveredMacs() {
        std::vector<std::string> macs;
        for (int i = 0; i < numBoardsDiscovered; ++i)
            macs.push_back(macText(boardList[i]));
        return macs;
    }

    // "recv" entries are datagrams the simulator received, so these are the requests in the order
    // they arrived.
    std::vector<std::string> requestTypesSeen() {
        std::vector<std::string> types;
        for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
            types.push_back(e.type);
        return types;
    }
};

// Discovery

struct DiscoveryCase {
    const char* name;
    std::vector<std::string> simulatorArgs;
    int listMode; // 0: interactive; 1: -ip; 2: -mac
    // Expected boardList contents in order, duplicates included.
    std::vector<std::string> macs;
    // The exact text discoverBoards writes to the capture.
    std::string output;
};

// Both start with a newline, as every message in this file does; a case's output is kSent, then
// any "Unexpected packet type" lines, then kFinished.
const std::string kSent = "\nDiscover packet sent...waiting for responses.";
const std::string kFinished = "\nFinished Scanning.";

// An empty datagram or a reply from another port in the place of the nth reply loses that board
// and prints one message; a stray, long or short reply loses none, and a repeated one fills two
// slots. In list modes 1 and 2 the same faults drop the same boards, but nothing at all is
// printed, not even kSent or kFinished.
const DiscoveryCase kDiscoveryCases[] = {
    {"NoBoard", {"--boards", "0"}, 0, {}, kSent + kFinished},
    {"OneBoard", {"--board", boardArg(kBoards[1])}, 0, {kBoards[1].mac}, kSent + kFinished},
    {"DefaultBoardsInArrivalOrder",
     {},
     0,
     {kBoards[0].mac, kBoards[1].mac, kBoards[2].mac},
     kSent + kFinished},
    {"StrayReplyBetweenGoodOnes",
     with(threeBoards(), {"--fault", "stray@DISCOVMAC:1"}),
     0,
     {kBoards[0].mac, kBoards[1].mac, kBoards[2].mac},
     kSent + "\nUnexpected packet type::" + kFinished},
    {"EmptyDatagramBetweenGoodOnes",
     with(threeBoards(), {"--fault", "empty@DISCOVMAC:2"}),
     0,
     {kBoards[0].mac, kBoards[2].mac},
     kSent + "\nUnexpected packet type:0" + kFinished},
    {"ReplyFromAnotherPortIsDropped",
     with(threeBoards(), {"--fault", "wrong-port@DISCOVMAC:2"}),
     0,
     {kBoards[0].mac, kBoards[2].mac},
     kSent + "\nUnexpected packet type:1" + kFinished},
    {"RepeatedReplyTakesTwoSlots",
     with(threeBoards(), {"--fault", "repeat@DISCOVMAC:1"}),
     0,
     {kBoards[0].mac, kBoards[0].mac, kBoards[1].mac, kBoards[2].mac},
     kSent + kFinished},
    {"LongAndShortRepliesCount",
     with(threeBoards(), {"--fault", "long@DISCOVMAC:1", "--fault", "short@DISCOVMAC:3"}),
     0,
     {kBoards[0].mac, kBoards[1].mac, kBoards[2].mac},
     kSent + kFinished},
    {"NoMessagesInIpListMode",
     with(threeBoards(), {"--fault", "stray@DISCOVMAC:1", "--fault", "empty@DISCOVMAC:2"}),
     1,
     {kBoards[0].mac, kBoards[2].mac},
     ""},
    {"NoMessagesInMacLookupMode",
     with(threeBoards(), {"--fault", "wrong-port@DISCOVMAC:3"}),
     2,
     {kBoards[0].mac, kBoards[1].mac},
     ""},
};

class Discovery : public BoardNetwork, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, FillsTheBoardListInArrivalOrder) {
    const DiscoveryCase& c = GetParam();
    startSimulator(c.simulatorArgs);
    // Mode 1 sets list_ips, mode 2 sets list_ipbymac, mode 0 neither.
    list_ips = c.listMode == 1;
    list_ipbymac = c.listMode == 2;
    moreBoardsWaiting = true; // as an earlier scan may have left it

    // Messages go to the capture; the list is filled in the order replies arrive.
    discoverBoards(output.file(), &broadcast);

    EXPECT_EQ(discoveredMacs(), c.macs);
    EXPECT_FALSE(moreBoardsWaiting);
    EXPECT_EQ(output.text(), c.output);
    // The first discovery after start: signature, type 0 and zeros everywhere else.
    const std::vector<testkit::SimLogEntry> requests = simulator.datagrams("recv");
    // A single discovery sends exactly one request whatever faults the simulator applies to its
    // replies.
    ASSERT_EQ(requests.size(), 1u);
    // kPacketBytes zeros with the four signature bytes in front, copied exactly as the code under
    // test sends them.
    std::vector<uint8_t> expected(kPacketBytes, 0);
    expected[0] = 0xf4, expected[1] = 0xf9, expected[2] = 0x9c, expected[3] = 0xa2;
    EXPECT_EQ(requests[0].bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(, Discovery, ::testing::ValuesIn(kDiscoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Generated boards get MACs 02:00:00:00:00:nn counting up from 1 in hex, so entry 49 is n = 50 =
// 0x32 and the first reply left in the queue is the 51st, 0x33.
TEST_F(BoardNetwork, DiscoveryStopsAfterFiftyRepliesAndLeavesTheRestQueued) {
    startSimulator({"--boards", "55"});
    discoverBoards(output.file(), &broadcast);

    // The list holds at most 50 boards; the five further replies stay queued on the socket.
    EXPECT_EQ(numBoardsDiscovered, 50);
    EXPECT_EQ(macText(boardList[0]), "02:00:00:00:00:01");
    EXPECT_EQ(macText(boardList[49]), "02:00:00:00:00:32");
    EXPECT_EQ(output.text(), kSent) << "no 'Finished Scanning.' when the attempts run out";
    // Set because the list filled while replies were still arriving.
    EXPECT_TRUE(moreBoardsWaiting);
    // The 51st reply is what the next receive sees.
    EXPECT_EQ(receiveConfigPacket(output.file()), 96);
    EXPECT_EQ(configPacket.type, MAC_PKT);
    EXPECT_EQ(macText(configPacket.mac_addr), "02:00:00:00:00:33");
    // The next request drops the four still waiting and takes its own board's answer.
    EXPECT_EQ(getIP_Info(output.file(), 49, &broadcast), 96);
    EXPECT_EQ(dotted(configBlock.ip), "10.0.0.50");
    EXPECT_EQ(output.text(), kSent);
}

// Any host can answer from port 9999: a datagram whose type makes a control character is shown
// visibly, never as the raw byte. Here the test itself answers the discovery request.
TEST_F(BoardNetwork, UnexpectedTypeIsShownVisibly) {
    // Bound to CONFIG_PORT on every address in the namespace, this socket receives the broadcast
    // discovery request and can answer from the board port.
    const int host = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(CONFIG_PORT);
    ASSERT_EQ(bind(host, reinterpret_cast<sockaddr*>(&port), sizeof port), 0);
    // Five seconds at most, so the helper thread cannot block forever waiting for a request.
    const timeval patience{5, 0};
    setsockopt(host, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Type byte, and the character '0' plus the type shown.
    const struct {
        uint8_t type;
        const char* shown;
    } types[] = {{0xEB, "\\x1b"}, {0x4F, "\\x7f"}, {0xD0, "\\x00"}, {0x4E, "~"}};
    // Reads the one request only to learn the sender's address and port, then sends four zeroed
    // packets that differ only in type; if no request comes within the time-out, nothing is sent.
    std::thread answer([&] {
        uint8_t request[kPacketBytes];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        if (recvfrom(host, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength) < 0)
            return;
        for (const auto& t : types) {
            ConfigPacket reply{};
            // The type field is signed; the cast keeps the bit pattern.
            reply.type = static_cast<int8_t>(t.type);
            sendto(host, &reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    });
    discoverBoards(output.file(), &broadcast);
    // Joined before the socket is closed, since the thread still uses it.
    answer.join();
    close(host);

    std::string expected = kSent;
    for (const auto& t : types)
        expected += std::string("\nUnexpected packet type:") + t.shown;
    EXPECT_EQ(output.text(), expected + kFinished);
    // None of the four counts as a board.
    EXPECT_EQ(numBoardsDiscovered, 0);
}

TEST_F(BoardNetwork, FiftyBoardsFillTheListWithNothingLeftWaiting) {
    startSimulator({"--boards", "50"});
    discoverBoards(output.file(), &broadcast);
    EXPECT_EQ(numBoardsDiscovered, 50);
    EXPECT_FALSE(moreBoardsWaiting);
}

TEST_F(BoardNetwork, SocketErrorsAreReportedAndBounded) {
    // A closed socket: every send and receive fails with an error other than the time-out.
    netCloseSocket(sockfd);
    sockfd = -1;
    // The filled list shows that discovery resets the count even when nothing arrives.
    knowThreeBoards();
    discoverBoards(output.file(), &broadcast);
    // The send error comes first, kSent is still printed, then exactly 50 failed receives end the
    // scan without kFinished.
    std::string expected = "\nsendto() error: Bad file descriptor" + kSent;
    for (int i = 0; i < 50; ++i)
        expected += "\nReceive Error: Bad file descriptor";
    EXPECT_EQ(output.text(), expected);
    EXPECT_EQ(numBoardsDiscovered, 0);

    // A capture of its own, so only this call's message is compared.
    testkit::OutputCapture sendOutput;
    EXPECT_LT(sendReqPacket(sendOutput.file(), 0, IP_INFO_GET_PKT, nullptr, 0, &broadcast), 0);
    EXPECT_EQ(sendOutput.text(), "\nsendto() error: Bad file descriptor");
}

// Transport

TEST_F(BoardNetwork, RequestGoesOutAsBuiltWithItsDataCutTo68Bytes) {
    startSimulator(threeBoards());
    knowThreeBoards();
    // The NUL at index 150 lies past the 68-byte cut, so the data that goes out is 68 'd' bytes
    // with no NUL among them.
    std::string domain(200, 'd');
    domain[150] = '\0';

    EXPECT_EQ(sendReqPacket(output.file(), 2, DOMAIN_SET_PKT, domain.data(), 200, &broadcast), 96);
    // Snapshot taken before the name and domain query overwrites configPacket with replies.
    const std::vector<uint8_t> sent = bytesOf(configPacket);
    EXPECT_EQ(getNameAndDomain_Info(output.file(), 2, &broadcast), 96);

    const std::vector<testkit::SimLogEntry> requests = simulator.datagrams("recv");
    ASSERT_GE(requests.size(), 1u);
    // The first logged request is the set request, byte for byte as it was built.
    EXPECT_EQ(requests[0].bytes, sent);
    EXPECT_EQ(requests[0].type, "DOMAIN_SET_PKT");
    // The board checked the digest and took the text as far as it fits.
    EXPECT_EQ(configBlock.domain, std::string(67, 'd'));
    EXPECT_EQ(output.text(), "");
}

// result is receiveConfigPacket's return: bytes taken, 0 for an empty datagram, -1 for a refused
// or missing reply.
struct ReceiveCase {
    const char* name;
    const char* fault;
    int result;
    std::string output;
};

const ReceiveCase kReceiveCases[] = {
    {"FullReply", nullptr, 96, ""},
    {"EmptyDatagram", "empty@IP_INFO_GET", 0, ""},
    {"ShortDatagramLeavesTheRestZero", "short@IP_INFO_GET", 40, ""},
    {"LongerDatagramIsCutTo96Bytes", "long@IP_INFO_GET", 96, ""},
    {"ReplyFromAnotherPort", "wrong-port@IP_INFO_GET", -1, "\nMisdirected packet encountered"},
    {"NoReply", "silent@IP_INFO_GET", -1, "\nTimeout on receive."},
};

class Receive : public BoardNetwork, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receive, TakesOneDatagramIntoTheRecord) {
    const ReceiveCase& c = GetParam();
    std::vector<std::string> args = threeBoards();
    if (c.fault != nullptr)
        args = with(args, {"--fault", c.fault});
    startSimulator(args);
    knowThreeBoards();
    // The 0x5a filling shows whether the bytes past a short datagram are zeroed or left over.
    std::memset(&configPacket, 0x5a, sizeof configPacket); // left over from before

    // A read request to the first board, so that the simulator has something to answer or to
    // withhold.
    ASSERT_EQ(sendReqPacket(output.file(), 0, IP_INFO_GET_PKT, nullptr, 0, &broadcast), 96);
    EXPECT_EQ(receiveConfigPacket(output.file()), c.result);
    EXPECT_EQ(output.text(), c.output);

    // The record holds the datagram's first bytes (at most 96), also when it is refused for its
    // port, and zeros after them.
    std::vector<uint8_t> expected(kPacketBytes, 0);
    // With no reply logged (the silent case) the record must be all zeros; a 40-byte reply gives
    // 40 logged bytes then 56 zeros, and a longer one is cut at 96.
    const std::vector<testkit::SimLogEntry> replies = simulator.datagrams("send");
    if (!replies.empty())
        std::copy_n(replies[0].bytes.begin(), std::min(replies[0].bytes.size(), kPacketBytes),
                    expected.begin());
    EXPECT_EQ(bytesOf(configPacket), expected);
}

INSTANTIATE_TEST_SUITE_P(, Receive, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Queries

enum class Query { Address, NameAndDomain, Everything };
// Kept means the part still holds previousBoard's values, New that it holds the queried board's.
enum class Part { Kept, New };

struct QueryCase {
    const char* name;
    std::vector<std::string> faults;
    Query query;
    // Return of the query function called; for getConfigBlock 0 when all three parts arrived.
    int result;
    std::string output;
    // Which of configBlock's three parts the query should have written.
    Part address, boardName, domain;
    std::vector<std::string> requests; // types the board saw, in order
};

// Printed for a reply that is not this board's answer to this request, such as one with another
// MAC or an empty one.
const std::string kIncorrect = "\nError: Incorrect packet received.";
const std::vector<std::string> kAllThree = {"IP_INFO_GET_PKT", "NAME_GET_PKT", "DOMAIN_GET_PKT"};
const std::vector<std::string> kAddressOnly = {"IP_INFO_GET_PKT"};
const std::vector<std::string> kNameAndDomain = {"NAME_GET_PKT", "DOMAIN_GET_PKT"};

// A failed receive (-1) stops getConfigBlock before its next request, as the request lists show,
// while a rejected reply returns the received byte count (96, or 0 when empty) with kIncorrect and
// nothing stored. A name time-out still lets the domain request go out and its reply be stored.
const QueryCase kQueryCases[] = {
    {"BoardAnswersEverything",
     {},
     Query::Everything,
     0,
     "",
     Part::New,
     Part::New,
     Part::New,
     kAllThree},
    {"NoAddressReplyEndsTheQuery",
     {"silent@IP_INFO_GET"},
     Query::Everything,
     -1,
     "\nTimeout on receive.",
     Part::Kept,
     Part::Kept,
     Part::Kept,
     kAddressOnly},
    {"AddressReplyFromAnotherPort",
     {"wrong-port@IP_INFO_GET"},
     Query::Everything,
     -1,
     "\nMisdirected packet encountered",
     Part::Kept,
     Part::Kept,
     Part::Kept,
     kAddressOnly},
    {"AddressReplyFromAnotherBoard",
     {"wrong-mac@IP_INFO_GET"},
     Query::Address,
     96,
     kIncorrect,
     Part::Kept,
     Part::Kept,
     Part::Kept,
     kAddressOnly},
    {"EmptyAddressReply",
     {"empty@IP_INFO_GET"},
     Query::Address,
     0,
     kIncorrect,
     Part::Kept,
     Part::Kept,
     Part::Kept,
     kAddressOnly},
    {"LongerAddressReplyIsAccepted",
     {"long@IP_INFO_GET"},
     Query::Address,
     96,
     "",
     Part::New,
     Part::Kept,
     Part::Kept,
     kAddressOnly},
    {"NameTimesOutDomainArrives",
     {"silent@NAME_GET"},
     Query::NameAndDomain,
     96,
     "\nTimeout on receive.",
     Part::Kept,
     Part::Kept,
     Part::New,
     kNameAndDomain},
    {"DomainTimesOut",
     {"silent@DOMAIN_GET"},
     Query::Everything,
     -1,
     "\nTimeout on receive.",
     Part::New,
     Part::New,
     Part::Kept,
     kAllThree},
    // A datagram left waiting after a reply is dropped before the next request, not taken as its
    // answer.
    {"RepeatedNameReplyIsDroppedBeforeTheDomainRequest",
     {"repeat@NAME_GET"},
     Query::NameAndDomain,
     96,
     "",
     Part::Kept,
     Part::New,
     Part::New,
     kNameAndDomain},
    {"StrayAfterTheAddressReplyIsDroppedBeforeTheNameRequest",
     {"stray@IP_INFO_GET"},
     Query::Everything,
     0,
     "",
     Part::New,
     Part::New,
     Part::New,
     kAllThree},
};

class Queries : public BoardNetwork, public ::testing::WithParamInterface<QueryCase> {};

// Index 1 is press-line-2, which sits between the other two boards, so a reply from a neighbour is
// a real risk.
TEST_P(Queries, AcceptOnlyThisBoardsAnswerToThisRequest) {
    const QueryCase& c = GetParam();
    std::vector<std::string> args = threeBoards();
    for (const std::string& f : c.faults)
        args = with(args, {"--fault", f});
    startSimulator(args);
    knowThreeBoards();
    const int index = 1;
    const BoardRecord before = previousBoard();
    // Seeding configBlock with previousBoard makes Kept visible.
    configBlock = before;

    int result = 0;
    switch (c.query) {
    case Query::Address:
        result = getIP_Info(output.file(), index, &broadcast);
        break;
    case Query::NameAndDomain:
        result = getNameAndDomain_Info(output.file(), index, &broadcast);
        break;
    case Query::Everything:
        result = getConfigBlock(output.file(), index, &broadcast);
        break;
    }

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output.text(), c.output);
    const TestBoard& board = kBoards[index];
    EXPECT_EQ(addressPart(configBlock),
              c.address == Part::New ? addressPart(board) : addressPart(before));
    EXPECT_EQ(configBlock.name, c.boardName == Part::New ? board.name : before.name);
    EXPECT_EQ(configBlock.domain, c.domain == Part::New ? board.domain : before.domain);

    // Every request is signed, names the queried board and carries the digest of its payload.
    EXPECT_EQ(requestTypesSeen(), c.requests);
    for (const testkit::SimLogEntry& request : simulator.datagrams("recv")) {
        // Every request is a whole packet.
        ASSERT_EQ(request.bytes.size(), kPacketBytes);
        ConfigPacket packet;
        std::memcpy(&packet, request.bytes.data(), sizeof packet);
        EXPECT_EQ(testkit::toHex(packet.signature, 4), "f4f99ca2");
        EXPECT_EQ(macText(packet.mac_addr), board.mac);
        uint8_t digest[16];
        // The digest is computed again from the packet's payload and must equal the md5 field that
        // went out.
        payloadDigest(packet, digest);
        EXPECT_EQ(0, std::memcmp(digest, packet.md5, sizeof digest));
    }
}

INSTANTIATE_TEST_SUITE_P(, Queries, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardNetwork, ShortAddressReplyReadsZerosPastItsEnd) {
    startSimulator(with(threeBoards(), {"--fault", "short@IP_INFO_GET"}));
    knowThreeBoards();
    // The previous values make it visible that the fields past the datagram's end are zeros, not
    // leftovers.
    configBlock = previousBoard();

    // 40 bytes reach payload byte 12: the gateway's last octet, DNS and security switch are 0.
    EXPECT_EQ(getIP_Info(output.file(), 0, &broadcast), 40);
    EXPECT_EQ(addressPart(configBlock),
              "ip=10.10.0.21 mask=255.255.255.0 dhcp=0 gw=10.10.0.1 dns=0.0.0.0 secur=0");
    EXPECT_EQ(output.text(), "");
}

// The record holds the whole field; the menu shows it cut to what a board can hold.
TEST_F(BoardNetwork, NameAndDomainWithoutNulAreTheWholeField) {
    startSimulator(with(threeBoards(), {"--fault", "no-nul"}));
    knowThreeBoards();

    EXPECT_EQ(getNameAndDomain_Info(output.file(), 0, &broadcast), 96);
    std::string letters;
    // Letters A to Z repeating, so letters[26] is 'A' again; the simulator fills each field this
    // way with no NUL.
    for (int i = 0; i < 68; ++i)
        letters += char('A' + i % 26);
    // The name field holds 41 bytes, the domain field all 68.
    EXPECT_EQ(configBlock.name, letters.substr(0, 41));
    EXPECT_EQ(configBlock.domain, letters);
}

TEST_F(BoardNetwork, LateAddressReplyIsDroppedBeforeTheNextRequest) {
    // The address reply comes about 2600 units after the request, later than the receive waits, so
    // getIP_Info gets -1.
    startSimulator(with(threeBoards(), {"--fault", "late=2600@IP_INFO_GET"}));
    knowThreeBoards();

    EXPECT_EQ(getIP_Info(output.file(), 0, &broadcast), -1);
    sleepMilliseconds(1500); // the address reply arrives meanwhile
    // The name and domain requests each take their own reply.
    EXPECT_EQ(getNameAndDomain_Info(output.file(), 0, &broadcast), 96);
    // Only the first query timed out; the late datagram is dropped silently before the name
    // request.
    EXPECT_EQ(output.text(), "\nTimeout on receive.");
    EXPECT_EQ(configBlock.name, kBoards[0].name);
    EXPECT_EQ(configBlock.domain, kBoards[0].domain);
}

TEST_F(BoardNetwork, DiscardDropsOnlyWhatIsWaitingAndDoesNotWait) {
    startSimulator(threeBoards());
    knowThreeBoards();
    // With nothing queued, discarding returns 0 at once instead of waiting.
    EXPECT_FALSE(netDatagramWaiting(sockfd));
    EXPECT_EQ(netDiscardWaiting(sockfd, 100), 0);
    // Three requests straight to the socket, so that all three replies wait.
    for (int i = 0; i < 3; ++i) {
        // Builds a signed read request for board i into configPacket; netSendTo then sends it
        // without reading any reply.
        signRequest(&configPacket, boardList[i], IP_INFO_GET_PKT, nullptr, 0);
        ASSERT_EQ(netSendTo(sockfd, &configPacket, sizeof configPacket, broadcast), 96);
    }
    // Time for all three replies to arrive.
    sleepMilliseconds(300);
    EXPECT_TRUE(netDatagramWaiting(sockfd));
    // The second argument caps the count: two of the three are dropped, one stays.
    EXPECT_EQ(netDiscardWaiting(sockfd, 2), 2);
    EXPECT_TRUE(netDatagramWaiting(sockfd));
    EXPECT_EQ(netDiscardWaiting(sockfd, 100), 1);
    EXPECT_FALSE(netDatagramWaiting(sockfd));
    EXPECT_EQ(output.text(), "");
}

// The simulator applies set requests with a right digest and ignores the others.
TEST_F(BoardNetwork, SimulatorAppliesSignedSetRequests) {
    startSimulator(threeBoards());
    knowThreeBoards();
    const uint8_t address[8] = {10, 0, 1, 0, 2, 0, 3, 0};
    const uint8_t dhcpOn = 1;
    ASSERT_EQ(sendReqPacket(output.file(), 0, IP_SET_PKT, address, sizeof address, &broadcast), 96);
    ASSERT_EQ(sendReqPacket(output.file(), 0, DHCP_SET_PKT, &dhcpOn, 1, &broadcast), 96);
    // Eight bytes are "renamed" and its NUL.
    ASSERT_EQ(sendReqPacket(output.file(), 0, NAME_SET_PKT, "renamed", 8, &broadcast), 96);
    // A gateway change whose digest does not match its payload.
    signRequest(&configPacket, boardList[0], GW_SET_PKT, address, sizeof address);
    // Changed after signing, so the digest no longer matches; the gateway stays 10.10.0.1.
    configPacket.payload[0] ^= 1;
    ASSERT_EQ(netSendTo(sockfd, &configPacket, sizeof configPacket, broadcast), 96);

    EXPECT_EQ(getConfigBlock(output.file(), 0, &broadcast), 0);
    EXPECT_EQ(addressPart(configBlock),
              "ip=10.1.2.3 mask=255.255.255.0 dhcp=1 gw=10.10.0.1 dns=10.10.0.2 secur=0");
    EXPECT_EQ(configBlock.name, "renamed");
    std::vector<std::string> notes;
    // Entries with direction "note" are remarks from the simulator rather than datagrams.
    for (const testkit::SimLogEntry& e : simulator.log())
        if (e.direction == "note")
            notes.push_back(e.text);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "ignored: wrong digest"), notes.end());
}

// A socket bound to a device may be bound again only with CAP_NET_RAW (and before Linux 5.7 even
// the first binding needs it): the refusal names the capability. In a child process that gives
// up CAP_NET_RAW; nothing is sent.
TEST(BindToInterface, RefusalWithoutTheCapabilityNamesIt) {
    if (!testkit::insidePrivateNetwork()) {
        GTEST_SKIP() << testkit::kNotInPrivateNetwork;
    }
    // Dropping the capability must not reach the test process, so it happens in a child, which
    // reports only by exit code.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Version 3 of the header takes two data structs; CAP_NET_RAW is below 32, so its bit is
        // in data[0].
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0) {
            _exit(10);
        }
        // Only the effective set changes; a capability that is not effective is not used by the
        // kernel's checks.
        data[0].effective &= ~(1u << CAP_NET_RAW);
        if (syscall(SYS_capset, &header, data) != 0) {
            _exit(11);
        }
        const int sock = netOpenUdpSocket(1000);
        NetInterface loopback{};
        std::snprintf(loopback.name, sizeof loopback.name, "lo");
        // Two binds, since on newer kernels only the second needs the capability; 12 means both
        // succeeded.
        if (netBindToInterface(sock, loopback) == 0 && netBindToInterface(sock, loopback) == 0) {
            _exit(12);
        }
        // 0 only when the last error text names the capability.
        _exit(std::strstr(netLastErrorText(), "CAP_NET_RAW capability") != nullptr ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: capability calls failed, 12: not refused, "
                                         "13: the text does not name the capability";
}

} // namespace
