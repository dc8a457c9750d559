// boardscout's -if on a computer with two networks, all inside the test's private namespace:
// veth link bstest1 to a child namespace with one simulator (the default route goes there),
// bstest2 to another with its own. Without -if the broadcasts take the default route; with -if
// they leave through the interface named, and the replies are taken from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// Cursor home, then erase below; `rfind` on it finds where the last screen the program drew
// begins.
const std::string kClear = "\x1b[H\x1b[J";

// One entry of the `-ip` listing, which labels every entry `[1]`, so a listing of three boards is
// three such entries in a row.
std::string ipLine(const std::string& address) {
    return "\n\n\t\t[1] - IP Address: " + address;
}

// The boards of the simulator on each network: two generated ones, and the three default ones.
const std::vector<std::string> kFirstBoards = {"--boards", "2"};
const std::string kFirstListing = ipLine("10.0.0.1") + ipLine("10.0.0.2");
const std::string kSecondListing =
    ipLine("10.10.0.21") + ipLine("192.168.1.20") + ipLine("172.16.5.9");

// Each test gets both child networks from `SetUp`, starts one simulator in each, and runs
// boardscout against them; the fields hold the networks and the simulators for the checks that
// follow.
class TwoNetworks : public ::testing::Test {
  protected:
    // Outside the private namespace the test is skipped, not failed; inside, a failure to build
    // the two networks stops the test with the harness's message.
    void SetUp() override {
        if (!testkit::insidePrivateNetwork()) {
            GTEST_SKIP() << testkit::kNotInPrivateNetwork;
        }
        std::string error;
        ASSERT_TRUE(testkit::createTwoNetworks(&first, &second, &error)) << error;
    }

    // The first argument list goes to the simulator in the first network and the second to the one
    // in the second, so each test chooses which side gets extra flags.
    void startSimulators(const std::vector<std::string>& firstArgs,
                         const std::vector<std::string>& secondArgs) {
        std::string error;
        ASSERT_TRUE(firstBoards.start(firstArgs, &error, &first)) << error;
        ASSERT_TRUE(secondBoards.start(secondArgs, &error, &second)) << error;
    }

    // The checks here do not stop the test, so a run that timed out or wrote to stderr still hands
    // its output back to the caller for the later comparisons.
    testkit::RunResult run(const std::vector<std::string>& args, const std::string& keyboard) {
        testkit::RunResult result = testkit::runProgram(BOARDSCOUT_BIN, args, keyboard, 45000);
        EXPECT_FALSE(result.timedOut) << result.out;
        EXPECT_EQ(result.err, "");
        return result;
    }

    // Every datagram the simulator received came from `address`; returns how many there were.
    static size_t receivedFrom(const testkit::Simulator& simulator, const std::string& address) {
        // A peer is written as address:port, so the part before ':' is compared; an empty log
        // checks nothing and returns 0.
        const std::vector<testkit::SimLogEntry> received = simulator.datagrams("recv");
        for (const testkit::SimLogEntry& entry : received) {
            EXPECT_EQ(entry.peer.substr(0, entry.peer.find(':')), address) << entry.text;
        }
        return received.size();
    }

    testkit::ChildNetwork first, second;
    testkit::Simulator firstBoards, secondBoards;
};

// Only the first network's simulator should hear the broadcast, and the datagrams should carry the
// first link's own address.
TEST_F(TwoNetworks, WithoutIfTheBroadcastsTakeTheDefaultRoute) {
    startSimulators(kFirstBoards, {});
    const testkit::RunResult result = run({"-ip"}, "");
    EXPECT_EQ(result.out, kFirstListing);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_GT(receivedFrom(firstBoards, first.localAddress()), 0u);
    EXPECT_TRUE(secondBoards.datagrams("recv").empty());
}

TEST_F(TwoNetworks, IfByNameOrAddressListsAndQueriesOnlyThatNetwork) {
    startSimulators(kFirstBoards, {});
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-ip", "-if", second.linkName()}, kSecondListing},
        {{"-if", second.localAddress(), "-ip"}, kSecondListing},
        {{"-if", second.linkName(), "-mac", "0090c2010b0c"}, "192.168.1.20\n"},
        // The first network is still there to be chosen.
        {{"-if", first.linkName(), "-ip"}, kFirstListing},
    };
    // `c.args[1]` is printed with a failure to tell the cases apart.
    for (const auto& c : cases) {
        const testkit::RunResult result = run(c.args, "");
        EXPECT_EQ(result.out, c.out) << c.args[1];
        EXPECT_EQ(result.exitCode, 0);
    }
    // Per run a discovery and an address query for each board listed or matched.
    EXPECT_EQ(receivedFrom(secondBoards, second.localAddress()), 2u * (1 + 3) + (1 + 1));
    EXPECT_EQ(receivedFrom(firstBoards, first.localAddress()), 1u + 2);
}

// The keys typed choose board 2, then item 6, then give the new name.
TEST_F(TwoNetworks, AChangeThroughIfReachesThatNetworksBoard) {
    startSimulators(kFirstBoards, {});
    // Board 2 of the second network (press-line-2), item 6: its name.
    const testkit::RunResult result = run({"-if", second.linkName()}, "2\n6\nrenamed\n");
    EXPECT_EQ(result.exitCode, 2);
    // The board list shows the second network's boards in two columns, board 1 then board 2.
    EXPECT_NE(result.out.find("\n[1] - 0090c23a5e07\t\t[2] - 0090c2010b0c"), std::string::npos)
        << result.out;
    // Only the screen after the last clear must show the new name; earlier screens show the old
    // one.
    const std::string lastScreen = result.out.substr(result.out.rfind(kClear));
    EXPECT_NE(lastScreen.find("\tBoard #2, 'renamed' Info:"), std::string::npos) << lastScreen;
    bool applied = false;
    // The change counts as reaching the board only if the second simulator logged it as applied to
    // board 2.
    for (const testkit::SimLogEntry& entry : secondBoards.log()) {
        applied = applied || entry.text == "applied NAME_SET_PKT to board 2";
    }
    EXPECT_TRUE(applied);
    EXPECT_TRUE(firstBoards.datagrams("recv").empty());
}

TEST_F(TwoNetworks, BoardsThatAnswerByBroadcastAreHeardThroughIf) {
    startSimulators(kFirstBoards, {"--broadcast-replies"});
    const testkit::RunResult result = run({"-ip", "-if", second.linkName()}, "");
    EXPECT_EQ(result.out, kSecondListing);
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<testkit::SimLogEntry> sent = secondBoards.datagrams("send");
    // Three boards, each giving one discovery answer and one address answer, make 6 datagrams
    // sent.
    EXPECT_EQ(sent.size(), 6u);
    for (const testkit::SimLogEntry& entry : sent) {
        EXPECT_EQ(entry.peer.substr(0, entry.peer.find(':')), "255.255.255.255");
    }
    EXPECT_TRUE(firstBoards.datagrams("recv").empty());
}

// Two extra links are added: bstest3 has an address but is never set up, and bstest4 is up with no
// IPv4 address.
TEST_F(TwoNetworks, IfListAndBadIfSendNothing) {
    std::string error;
    // bstest3: down, with an address; bstest4: up, without IPv4.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "bstest3", "type", "veth", "peer", "name", "bstest3p"},
             {"ip", "addr", "add", "10.77.3.1/24", "dev", "bstest3"},
             {"ip", "link", "add", "bstest4", "type", "veth", "peer", "name", "bstest4p"},
             {"ip", "link", "set", "bstest4", "up"},
             {"ip", "link", "set", "bstest4p", "up"}}) {
        ASSERT_TRUE(testkit::runCommand(command, 0, &error)) << error;
    }
    startSimulators(kFirstBoards, {});
    // Only bstest1 and bstest2 are listed; lo, bstest3 and bstest4 are left out of `-if list`.
    const std::string usable = "bstest1\t10.77.1.1\nbstest2\t10.77.2.1\n";
    const std::string missing =
        "boardscout: -if needs an interface name or IPv4 address; -if list shows them\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
    } cases[] = {
        {{"-if", "list"}, usable, 0},
        {{"-ip", "-if", "list", "-mac", "0090c2010b0c"}, usable, 0},
        {{"-if", "eth7"},
         "boardscout: no network interface is named or has the address 'eth7'; "
         "-if list shows them\n",
         3},
        {{"-ip", "-if", "10.77.9.1"},
         "boardscout: no network interface is named or has the address '10.77.9.1'; "
         "-if list shows them\n",
         3},
        {{"-if", "bstest3", "-ip"}, "boardscout: network interface bstest3 is down\n", 3},
        {{"-if", "10.77.3.1"}, "boardscout: network interface bstest3 is down\n", 3},
        {{"-if", "bstest4"}, "boardscout: network interface bstest4 has no IPv4 address\n", 3},
        {{"-if", "lo"}, "boardscout: network interface lo cannot send broadcasts\n", 3},
        {{"-if"}, missing, 3},
        {{"-if", "-ip"}, missing, 3},
        {{"-mac", "0090c2010b0c", "-if"}, missing, 3},
    };
    // Comparing the count of UDP datagrams sent before and after each run proves that every case,
    // the failing ones included, sent nothing.
    for (const auto& c : cases) {
        const long sentBefore = testkit::udpDatagramsSent();
        const testkit::RunResult result = run(c.args, "");
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(testkit::udpDatagramsSent(), sentBefore) << c.args.back();
    }
    // Each simulator's log should hold only its start note, so no datagram reached either of them.
    EXPECT_TRUE(firstBoards.log().size() == 1 && secondBoards.log().size() == 1)
        << "only the simulators' own start notes";
    EXPECT_TRUE(firstBoards.datagrams("recv").empty());
    EXPECT_TRUE(secondBoards.datagrams("recv").empty());
}

// Each extra link breaks the private-network check, and the simulator must then refuse to start;
// removing the link must bring the check back before the next link is tried.
TEST_F(TwoNetworks, SimulatorRefusesInterfacesThatAreNotTheTestsOwnLinks) {
    std::string error;
    // A bridge with the test prefix is not a veth link; a veth link without it is not the test's.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", "bstest9", "type", "bridge"},
             {"ip", "link", "add", "other0", "type", "veth", "peer", "name", "other1"}}) {
        ASSERT_TRUE(testkit::runCommand(extra, 0, &error)) << error;
        EXPECT_FALSE(testkit::insidePrivateNetwork());
        const testkit::RunResult refused =
            testkit::runProgram(testkit::boardsimPath(), {"--idle-exit", "1"}, "", 10000);
        EXPECT_EQ(refused.exitCode, 77) << extra[3];
        EXPECT_NE(refused.err.find("interfaces other than loopback"), std::string::npos);
        EXPECT_EQ(refused.out, "");
        // `extra[3]` is the new link's name in both commands.
        ASSERT_TRUE(testkit::runCommand({"ip", "link", "del", extra[3]}, 0, &error)) << error;
        EXPECT_TRUE(testkit::insidePrivateNetwork());
    }
}

} // namespace
