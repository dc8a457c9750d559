// The fleet engine driven directly against the board simulator over real UDP, each case in a
// private network namespace of its own. Short waits keep the cases quick; the defaults are the
// program's.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fleet/fleet.h"
#include "harness.h"

namespace {

using boardscout::Exchange;
using boardscout::ExchangeState;
using boardscout::Fleet;
using boardscout::FleetSettings;

std::string macHex(const uint8_t* mac) {
    return testkit::toHex(mac, kMacBytes);
}

// The simulator's three default boards, by MAC address.
const char* const kBoardOne = "0090c23a5e07";
const char* const kBoardTwo = "0090c2010b0c";
const char* const kBoardThree = "0090c2ff00a1";

class FleetEngine : public ::testing::Test {
  protected:
    testkit::Simulator simulator;
    Fleet fleet;
    FleetSettings settings;

    void SetUp() override {
        if (!testkit::insidePrivateNetwork())
            GTEST_SKIP() << testkit::kNotInPrivateNetwork;
        settings.firstReplyWaitMs = 60;
        settings.longestReplyWaitMs = 240;
        settings.discoveryFirstWaitMs = 60;
        settings.discoveryLongestWaitMs = 240;
    }

    void TearDown() override {
        if (fleet.sock >= 0)
            netCloseSocket(fleet.sock);
        simulator.stop();
    }

    void start(const std::vector<std::string>& simulatorArgs) {
        std::string error;
        ASSERT_TRUE(simulator.start(simulatorArgs, &error)) << error;
        const int sock = netOpenUdpSocket(1000);
        ASSERT_GE(sock, 0);
        boardscout::openFleet(&fleet, sock, NetAddress{{255, 255, 255, 255}, CONFIG_PORT},
                              settings);
    }

    // Read requests the simulator received, by MAC address and type name.
    std::map<std::string, int> readsReceived() const {
        std::map<std::string, int> count;
        for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
            if (e.type != "DISCOVMAC_PKT")
                ++count[testkit::toHex(e.bytes.data() + 20, kMacBytes) + " " + e.type];
        return count;
    }

    const BoardRecord* board(const std::string& mac) const {
        for (const BoardRecord& b : fleet.boards)
            if (macHex(b.mac) == mac)
                return &b;
        return nullptr;
    }
};

TEST_F(FleetEngine, DiscoveryKeepsEveryBoardOnceSortedAndPastFifty) {
    // Each board answers twice, each time with a datagram of another type after it.
    start({"--boards", "300", "--fault", "repeat@DISCOVMAC", "--fault", "stray@DISCOVMAC"});
    ASSERT_EQ(boardscout::discoverFleet(&fleet), 300u);
    for (size_t i = 0; i < fleet.boards.size(); ++i) {
        const uint8_t expected[kMacBytes] = {2, 0, 0, 0, uint8_t((i + 1) >> 8), uint8_t(i + 1)};
        ASSERT_EQ(macHex(fleet.boards[i].mac), macHex(expected)) << i;
    }
    EXPECT_EQ(fleet.counts.discoveryRounds, 3) << "no board missed a round: three are enough";
    EXPECT_GE(fleet.counts.duplicates, 300u);
    EXPECT_GE(fleet.counts.strays, 300u);
    EXPECT_GT(fleet.counts.receiveBufferBytes, 300 * 832) << "room for the whole burst";
}

TEST_F(FleetEngine, DiscoveryGoesOnWhileBoardsMissRounds) {
    // A third of the boards miss each round: three rounds would leave about one board unseen.
    start({"--boards", "40", "--drop-requests", "33", "--seed", "11"});
    EXPECT_EQ(boardscout::discoverFleet(&fleet), 40u);
    EXPECT_GT(fleet.counts.discoveryRounds, 3);
    EXPECT_LE(fleet.counts.discoveryRounds, settings.discoveryMaxRounds);
}

TEST_F(FleetEngine, EachRequestIsSentAgainUntilAnsweredThenGivenUp) {
    settings.retries = 2;
    // Board two never answers its name request; board one answers its address request too late
    // for the first wait, so that request goes out again and both replies come.
    start({"--fault", "silent@NAME_GET:2", "--fault", "late=100@IP_INFO_GET:1"});
    ASSERT_EQ(boardscout::discoverFleet(&fleet), 3u);
    std::vector<Exchange> exchanges = boardscout::readExchanges(fleet.boards);
    boardscout::runExchanges(&fleet, &exchanges);
    for (const Exchange& e : exchanges) {
        const bool silent = macHex(e.mac) == kBoardTwo && e.requestType == NAME_GET_PKT;
        EXPECT_EQ(e.state, silent ? ExchangeState::Unanswered : ExchangeState::Answered)
            << macHex(e.mac) << " " << int(e.requestType);
    }
    boardscout::takeReadReplies(exchanges, &fleet.boards);
    EXPECT_EQ(boardscout::incompleteBoards(fleet), 1u);
    ASSERT_NE(board(kBoardTwo), nullptr);
    EXPECT_FALSE(board(kBoardTwo)->nameRead);
    EXPECT_EQ(board(kBoardTwo)->domain, "factory.example");
    EXPECT_EQ(board(kBoardOne)->name, "lab-east");

    std::map<std::string, int> reads = readsReceived();
    EXPECT_EQ(reads[std::string(kBoardTwo) + " NAME_GET_PKT"], 1 + settings.retries);
    EXPECT_EQ(reads[std::string(kBoardOne) + " IP_INFO_GET_PKT"], 2);
    EXPECT_EQ(reads[std::string(kBoardThree) + " DOMAIN_GET_PKT"], 1);
    EXPECT_EQ(fleet.counts.duplicates, 1u) << "the second late reply counts no more";

    // On the wire, every request is exactly its packet: zeros wherever it has nothing to say.
    for (const testkit::SimLogEntry& e : simulator.datagrams("recv")) {
        ConfigPacket expected = boardscout::discoveryPacket();
        if (e.type != "DISCOVMAC_PKT") {
            Exchange x;
            std::memcpy(x.mac, e.bytes.data() + 20, kMacBytes);
            x.requestType = static_cast<int8_t>(e.bytes[26]);
            expected = boardscout::requestPacket(x);
        }
        EXPECT_EQ(testkit::toHex(e.bytes.data(), e.bytes.size()),
                  testkit::toHex(reinterpret_cast<const uint8_t*>(&expected), sizeof expected));
    }
}

TEST_F(FleetEngine, RepliesFromUndiscoveredBoardsAndUnaskedTypesAreNotTaken) {
    settings.retries = 1;
    // Board three's domain replies name another MAC address; every reply of board one is followed
    // by a datagram of a type nobody asked for.
    start({"--fault", "wrong-mac@DOMAIN_GET:3", "--fault", "stray:1"});
    ASSERT_EQ(boardscout::discoverFleet(&fleet), 3u);
    boardscout::readFleetConfiguration(&fleet);
    EXPECT_TRUE(board(kBoardOne)->complete());
    EXPECT_TRUE(board(kBoardTwo)->complete());
    EXPECT_FALSE(board(kBoardThree)->domainRead);
    EXPECT_TRUE(board(kBoardThree)->nameRead && board(kBoardThree)->addressesRead);
    EXPECT_GE(fleet.counts.strays, 2u + 3u);
}

TEST_F(FleetEngine, SetRequestsGoOutOnceAndAReadShowsWhatTheBoardTook) {
    start({});
    ASSERT_EQ(boardscout::discoverFleet(&fleet), 3u);
    boardscout::keepOnlyBoard(&fleet, fleet.boards[0].mac); // sorted: board two first
    ASSERT_EQ(fleet.boards.size(), 1u);
    Exchange rename;
    std::memcpy(rename.mac, fleet.boards[0].mac, kMacBytes);
    rename.requestType = NAME_SET_PKT;
    std::memcpy(rename.data, "renamed", 7);
    std::vector<Exchange> sets = {rename};
    boardscout::runExchanges(&fleet, &sets);
    EXPECT_EQ(sets[0].state, ExchangeState::Answered);
    EXPECT_EQ(sets[0].sends, 1);
    boardscout::readFleetConfiguration(&fleet);
    EXPECT_EQ(fleet.boards[0].name, "renamed");
    EXPECT_EQ(macHex(fleet.boards[0].mac), kBoardTwo);
}

} // namespace
