// boardscout -all end to end: the built program against the board simulator, each case in a
// private network namespace of its own. CSV and JSON listings are read back by Python's csv and
// json modules (read_listing.py) and compared with the boards the simulator was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "sim_boards.h"
#include "simulator_fixture.h"
#include "testsupport/validate_json.h"

namespace {

// Exit codes the program must return; 0 means success.
constexpr int kExitNoBoard = 1;
constexpr int kExitUsage = 3;
constexpr int kExitIncomplete = 4;
constexpr int kExitFindings = 5;

// The line read_listing.py prints for a board read whole.
std::string listingLine(const SimBoard& b, bool json) {
    // Fields joined by '|' as read_listing.py prints them; name and domain go through hexOf so any
    // byte compares exactly. The second last field is JSON's complete flag, "-" for CSV, which has
    // no such column, and the last is the conflict field.
    return b.mac + "|" + b.ip + "|" + b.netmask + "|" + (b.dhcp != 0 ? "on" : "off") + "|" +
           b.gateway + "|" + b.dns + "|" + std::to_string(b.security) + "|" + hexOf(b.name) + "|" +
           hexOf(b.domain) + "|" + (json ? "true" : "-") + "|no\n";
}

// Kept in the order given, so callers pass boards sorted by MAC, as the program lists them.
std::string listingLines(const std::vector<SimBoard>& sortedBoards, bool json) {
    std::string lines;
    for (const SimBoard& b : sortedBoards)
        lines += listingLine(b, json);
    return lines;
}

// The settings of the second default board, with the MAC written without colons.
const SimBoard kPress = {
    "0090c2010b0c", "192.168.1.20",   "255.255.0.0", 1, "192.168.1.1", "192.168.1.2", 1,
    "press-line-2", "factory.example"};

class FleetListing : public SimulatorFixture {
  protected:
    // What read_listing.py makes of a listing; a listing it refuses fails the test.
    static std::string parsed(const std::string& listing, const std::string& format) {
        // EXPECT rather than ASSERT, so the caller still compares whatever was printed.
        const testkit::RunResult read =
            testkit::runProgram(READ_LISTING_PY, {format}, listing, 30000);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return read.out;
    }

    // Read requests the simulator received, by MAC address.
    std::vector<std::string> queriedMacs() const {
        std::vector<std::string> macs;
        for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
            if (e.type != "DISCOVMAC_PKT")
                macs.push_back(testkit::toHex(e.bytes.data() + 20, 6));
        return macs;
    }
};

TEST_F(FleetListing, CsvAndJsonGiveBackEveryBoardsExactBytes) {
    std::vector<std::string> args;
    for (const SimBoard& b : kHostileBoards)
        args.insert(args.end(), {"--board", boardArg(b)});
    args.insert(args.end(), {"--board", boardArg(kPress)});
    startSimulator(args);
    // Sorted by MAC address: the press board first.
    std::vector<SimBoard> sorted = {kPress};
    sorted.insert(sorted.end(), kHostileBoards.begin(), kHostileBoards.end());
    for (const char* format : {"csv", "json"}) {
        // Each format is a separate run, with its own discovery, against the same simulator.
        const testkit::RunResult result = run({"-all", std::string("-") + format});
        EXPECT_EQ(result.exitCode, 0) << format;
        EXPECT_EQ(result.err, "") << format;
        EXPECT_EQ(parsed(result.out, format), listingLines(sorted, format == std::string("json")));
    }
}

TEST_F(FleetListing, TableShowsControlCharactersVisibly) {
    startSimulator({"--board", boardArg(kHostileBoards[0]), "--board", boardArg(kPress)});
    const testkit::RunResult result = run({"-all"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    // Control characters appear as \x escapes while quotes and commas stay as they are; columns
    // are as wide as their longest value plus two spaces.
    EXPECT_EQ(result.out,
              "MAC           IP            Netmask      DHCP  Gateway      DNS          Name"
              "                  Domain\n"
              "0090c2010b0c  192.168.1.20  255.255.0.0  on    192.168.1.1  192.168.1.2  "
              "press-line-2          factory.example\n"
              "020000000001  10.1.0.1      255.255.0.0  off   10.1.0.254   10.1.0.253   "
              "q\"uo,te\\x0d\\x0aline,  \\x1b[2J\\x1b]0;title\\x07\n");
}

TEST_F(FleetListing, AThousandBoardsAtRate2000) {
    startSimulator({"--boards", "1000"});
    const testkit::RunResult result = run({"-all", "-json", "-rate", "2000"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string lines = parsed(result.out, "json");
    std::string expected;
    for (int n = 1; n <= 1000; ++n) {
        // Board n gets MAC 02:00:00:00:hi:lo and address 10.0.(n>>8).(n&255); for n = 300 that is
        // 02000000012c and 10.0.1.44.
        const uint8_t mac[6] = {2, 0, 0, 0, uint8_t(n >> 8), uint8_t(n)};
        const std::string ip = "10.0." + std::to_string(n >> 8) + "." + std::to_string(n & 255);
        expected += listingLine({testkit::toHex(mac, 6), ip, "255.255.0.0", 0, "10.0.0.254",
                                 "10.0.0.254", 0, "board-" + std::to_string(n), "boards.test"},
                                true);
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(FleetListing, EveryBoardCompleteDespiteRandomLoss) {
    // A fixed seed keeps the random loss the same on every run.
    startSimulator(
        {"--boards", "60", "--drop-requests", "10", "--drop-replies", "10", "--seed", "18"});
    const testkit::RunResult result = run({"-all", "-csv", "-retries", "8"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string lines = parsed(result.out, "csv");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 60);
    // An empty field would show as "||" in the parsed lines.
    EXPECT_EQ(lines.find("||"), std::string::npos) << "no field left empty:\n" << lines;
}

TEST_F(FleetListing, ABoardSilentForOneQueryIsListedIncomplete) {
    // The second default board (0090c2010b0c, first by MAC) never answers a domain request.
    startSimulator({"--fault", "silent@DOMAIN_GET:2"});
    // The same note ends the table on stdout and is the only stderr text of the CSV and JSON runs.
    const std::string note = "boardscout: 1 of 3 boards did not answer every query\n";
    const testkit::RunResult text = run({"-all", "-retries", "1"});
    EXPECT_EQ(text.exitCode, kExitIncomplete);
    EXPECT_NE(text.out.find("\n0090c2010b0c  192.168.1.20  255.255.0.0      on    "
                            "192.168.1.1  192.168.1.2  press-line-2  ?\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.substr(text.out.size() - note.size()), note);

    // CSV leaves the domain empty; JSON has it null and the board not complete.
    const struct {
        const char* format;
        const char* missingDomain;
    } documents[] = {{"csv", "||-|no"}, {"json", "|null|false|no"}};
    for (const auto& d : documents) {
        const testkit::RunResult result =
            run({"-all", std::string("-") + d.format, "-retries", "1"});
        EXPECT_EQ(result.exitCode, kExitIncomplete);
        EXPECT_EQ(result.err, note);
        const std::string lines = parsed(result.out, d.format);
        EXPECT_EQ(lines.substr(0, lines.find('\n')),
                  "0090c2010b0c|192.168.1.20|255.255.0.0|on|192.168.1.1|192.168.1.2|1|" +
                      hexOf("press-line-2") + d.missingDomain);
    }
}

TEST_F(FleetListing, FloodsOfUnexpectedTypesChangeNothing) {
    // Every reply of every board is followed by 300 datagrams of other types.
    startSimulator({"--fault", "flood=300"});
    const testkit::RunResult result = run({"-all", "-json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The three default boards sorted by MAC, the press board first.
    const std::vector<SimBoard> defaults = {kPress,
                                            {"0090c23a5e07", "10.10.0.21", "255.255.255.0", 0,
                                             "10.10.0.1", "10.10.0.2", 0, "lab-east",
                                             "plant.example"},
                                            {"0090c2ff00a1", "172.16.5.9", "255.255.255.240", 0,
                                             "172.16.5.1", "172.16.5.1", 0, "boiler", ""}};
    EXPECT_EQ(parsed(result.out, "json"), listingLines(defaults, true));
}

TEST_F(FleetListing, WithMacOnlyThatBoardIsQueried) {
    startSimulator({"--boards", "5"});
    const testkit::RunResult one = run({"-all", "-json", "-mac", "02:00:00:00:00:04"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(parsed(one.out, "json"),
              listingLine({"020000000004", "10.0.0.4", "255.255.0.0", 0, "10.0.0.254", "10.0.0.254",
                           0, "board-4", "boards.test"},
                          true));
    // Three read requests, all to the chosen board, and none to the other four.
    EXPECT_EQ(queriedMacs(), std::vector<std::string>(3, "020000000004"));

    // A MAC no board has: exit 1 with an empty document, the table reduced to its header with
    // two-space gaps.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } none[] = {
        {{"-all", "-json", "-mac", "0090c2010b0c"}, "{\"version\": 1, \"boards\": []}\n"},
        {{"-all", "-csv", "-mac", "0090c2010b0c"},
         "mac,ip,netmask,dhcp,gateway,dns,name,domain,security,conflict\r\n"},
        {{"-mac", "0090c2010b0c", "-all"}, "MAC  IP  Netmask  DHCP  Gateway  DNS  Name  Domain\n"},
    };
    for (const auto& c : none) {
        const testkit::RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, kExitNoBoard) << c.args[1];
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(FleetListing, UsageErrorsSendNothingAndKeepTheDocumentClean) {
    // Counted before and after, so a usage error that sent anything fails the test.
    const long sentBefore = testkit::udpDatagramsSent();
    const struct {
        std::vector<std::string> args;
        std::string message;
        bool onStderr;
    } cases[] = {
        {{"-all", "-rate", "0"}, "-rate needs a number of requests a second, 1 to 100000", false},
        {{"-all", "-json", "-retries", "many"}, "-retries needs a number, 0 to 20", true},
        {{"-csv", "-ip"}, "-csv goes with -all or -check, -json with -all, -check or -watch", true},
        {{"-all", "-csv", "-json"}, "-csv and -json exclude each other", true},
        {{"-all", "-json", "-mac"}, "-mac needs a MAC address, such as 0090c2010b0c", true},
        {{"-mac", "-all"}, "-mac needs a MAC address, such as 0090c2010b0c", false},
    };
    for (const auto& c : cases) {
        const testkit::RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, kExitUsage) << c.message;
        const std::string line = "boardscout: " + c.message + "\n";
        EXPECT_EQ(c.onStderr ? result.err : result.out, line);
        EXPECT_EQ(c.onStderr ? result.out : result.err, "");
    }
    EXPECT_EQ(testkit::udpDatagramsSent(), sentBefore);
}

TEST_F(FleetListing, AShortReplyIsNoAnswerAndNothingInventedIsWrittenBack) {
    // Board two (0090c2010b0c, first by MAC) sends 40-byte address and name replies.
    startSimulator({"--fault", "short@IP_INFO_GET:2", "--fault", "short@NAME_GET:2"});
    const testkit::RunResult listing = run({"-all", "-csv", "-retries", "1"});
    EXPECT_EQ(listing.exitCode, kExitIncomplete);
    const std::string lines = parsed(listing.out, "csv");
    // Only the MAC and domain remain: a 40-byte address or name reply is treated as no answer, not
    // as partial data.
    EXPECT_EQ(lines.substr(0, lines.find('\n')),
              "0090c2010b0c||||||||" + hexOf("factory.example") + "|-|no");
    int nameReads = 0;
    // The bool adds 1 for each name request to this board.
    for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
        nameReads += e.type == "NAME_GET_PKT" && testkit::toHex(e.bytes.data() + 20, 6) ==
                                                     "0090c2010b0c";
    EXPECT_EQ(nameReads, 2) << "asked again, then given up";
    const testkit::RunResult json = run({"-all", "-json", "-retries", "0"});
    EXPECT_EQ(json.exitCode, kExitIncomplete);
    EXPECT_NE(json.out.find("\"mac\": \"0090c2010b0c\", \"ip\": null"), std::string::npos);

    // Applied back, the listing sends nothing: the cells the board did not fill are empty. A
    // -set of a setting the short reply held is refused for want of a reading.
    const testkit::RunResult applied = run({"-apply", "-", "-retries", "1"}, listing.out);
    EXPECT_EQ(applied.exitCode, 0) << applied.out;
    const testkit::RunResult set =
        run({"-mac", "0090c2010b0c", "-set", "dns=10.0.0.53", "-retries", "1"});
    EXPECT_EQ(set.exitCode, kExitIncomplete);
    EXPECT_EQ(set.out, "0090c2010b0c could not be read\n");
    for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
        EXPECT_EQ(e.type.find("_SET_PKT"), std::string::npos) << e.type;
}

TEST_F(FleetListing, TwoDevicesWithOneMacAddressAreAConflict) {
    const SimBoard other = {"0090c2010b0c", "192.168.1.21", "255.255.0.0", 0, "192.168.1.1",
                            "192.168.1.2",  1,              "press-line-3", "factory.example"};
    const std::string stderrLine = "boardscout: two devices answer for MAC address 0090c2010b0c; a "
                                   "set request reaches both\n";
    const struct {
        const char* what;
        std::vector<std::string> boards;
    } fleets[] = {
        {"two replies that differ", {"--board", boardArg(kPress), "--board", boardArg(other)}},
        {"the same replies from two addresses",
         {"--board", boardArg(kPress), "--board", boardArg(kPress), "--fault", "other-source:2"}},
    };
    for (const auto& f : fleets) {
        // The simulator is restarted for each fleet and stopped at the end of the loop.
        startSimulator(f.boards);
        const testkit::RunResult json = run({"-all", "-json"});
        EXPECT_EQ(json.exitCode, 0) << f.what;
        EXPECT_EQ(json.err, stderrLine) << f.what;
        EXPECT_NE(json.out.find("\"complete\": true, \"conflict\": true}"), std::string::npos)
            << f.what << json.out;
        const testkit::RunResult table = run({"-all"});
        // The table's MAC column is wider so that the "(conflict)" marker fits.
        EXPECT_EQ(table.out.rfind("MAC                      IP", 0), 0u) << f.what << table.out;
        EXPECT_NE(table.out.find("\n0090c2010b0c (conflict)  192.168.1.2"), std::string::npos)
            << f.what;

        // A set request would reach both devices: refused, nothing sent.
        const testkit::RunResult set = run({"-mac", "0090c2010b0c", "-set", "name=x"});
        EXPECT_EQ(set.exitCode, kExitIncomplete) << f.what;
        EXPECT_EQ(set.out, "0090c2010b0c REFUSED (two devices answer for this MAC address; "
                           "-force sends anyway)\n" +
                               stderrLine)
            << f.what;
        for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
            EXPECT_EQ(e.type.find("_SET_PKT"), std::string::npos) << f.what;
        simulator.stop();
    }
}

TEST_F(FleetListing, CheckFindsEachPlantedFaultOnceInEveryForm) {
    // Boards two and three share an address and a name; board four is a second device with
    // board two's MAC address; the generated fleet beside them is clean.
    const SimBoard boards[] = {
        {"0a0000000001", "10.9.0.10", "255.255.255.0", 0, "10.9.0.1", "10.9.0.2", 0, "=cmd|x", ""},
        {"0a0000000002", "10.9.0.10", "255.255.255.0", 0, "10.9.0.1", "10.9.0.2", 0, "=cmd|x", ""},
        {"0a0000000003", "10.9.0.0", "255.255.255.0", 0, "10.9.0.1", "10.9.0.2", 0, "c", ""},
    };
    std::vector<std::string> args = {"--boards", "20"};
    for (const SimBoard& b : boards)
        args.insert(args.end(), {"--board", boardArg(b)});
    args.insert(args.end(), {"--board", boardArg(boards[1]), "--fault", "other-source:24"});
    startSimulator(args);
    const testkit::RunResult text = run({"-check"});
    EXPECT_EQ(text.exitCode, kExitFindings);
    // Text output quotes the name; the CSV puts a quote before the leading '=' so that the cell
    // does not begin with it.
    EXPECT_EQ(text.out, "error duplicate_mac 0a0000000002 0a0000000002\n"
                        "error duplicate_ip 10.9.0.10 0a0000000001 0a0000000002\n"
                        "error ip_is_network_address 10.9.0.0 0a0000000003\n"
                        "warning duplicate_name '=cmd|x' 0a0000000001 0a0000000002\n"
                        "boardscout: two devices answer for MAC address 0a0000000002; a set "
                        "request reaches both\n"
                        "boardscout: 23 boards checked; errors: 3, warnings: 1\n");

    const testkit::RunResult csv = run({"-check", "-csv"});
    EXPECT_EQ(csv.exitCode, kExitFindings);
    EXPECT_EQ(csv.out, "level,kind,value,macs\r\n"
                       "error,duplicate_mac,0a0000000002,0a0000000002\r\n"
                       "error,duplicate_ip,10.9.0.10,0a0000000001 0a0000000002\r\n"
                       "error,ip_is_network_address,10.9.0.0,0a0000000003\r\n"
                       "warning,duplicate_name,'=cmd|x,0a0000000001 0a0000000002\r\n");
    const testkit::RunResult json = run({"-check", "-json"});
    EXPECT_EQ(json.exitCode, kExitFindings);
    // The JSON document must also pass the boardscout-check schema.
    const testsupport::SchemaCheck valid = testsupport::checkJsonSchema("boardscout-check", json.out);
    EXPECT_EQ(valid.faults, "") << json.out;
    EXPECT_NE(json.out.find("{\"version\": 1, \"boards\": 23, \"complete\": true, "),
              std::string::npos);

    // Without the planted boards the fleet is clean; a board that does not answer in full makes
    // the check incomplete.
    simulator.stop();
    // A clean fleet gives exit 0 and an empty findings array.
    startSimulator({"--boards", "20"});
    const testkit::RunResult clean = run({"-check", "-json"});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, "{\"version\": 1, \"boards\": 20, \"complete\": true, \"findings\": []}\n");
    simulator.stop();
    startSimulator({"--boards", "20", "--fault", "silent@NAME_GET:3"});
    const testkit::RunResult partial = run({"-check", "-json", "-retries", "0"});
    EXPECT_EQ(partial.exitCode, kExitIncomplete);
    EXPECT_NE(partial.out.find("\"complete\": false"), std::string::npos);
}

// -all on a computer with two networks, as interface_e2e_test.cpp sets them up: veth links to two
// child namespaces, each with a simulator; the default route goes to the first.
class FleetTwoNetworks : public FleetListing {
  protected:
    testkit::ChildNetwork first, second;
    testkit::Simulator firstBoards, secondBoards;

    void SetUp() override {
        FleetListing::SetUp();
        // The base SetUp may have skipped the test outside a private network; then no networks are
        // built.
        if (IsSkipped())
            return;
        std::string error;
        ASSERT_TRUE(testkit::createTwoNetworks(&first, &second, &error)) << error;
        // The first network holds two generated boards, the second only the press board.
        ASSERT_TRUE(firstBoards.start({"--boards", "2"}, &error, &first)) << error;
        ASSERT_TRUE(secondBoards.start({"--board", boardArg(kPress)}, &error, &second)) << error;
    }
};

TEST_F(FleetTwoNetworks, IfListsOnlyThatNetworksBoards) {
    const std::string pressLine = listingLine(kPress, false);
    const testkit::RunResult viaSecond = run({"-all", "-csv", "-if", second.linkName()});
    EXPECT_EQ(viaSecond.exitCode, 0) << viaSecond.err;
    EXPECT_EQ(parsed(viaSecond.out, "csv"), pressLine);

    const testkit::RunResult byDefault = run({"-all", "-csv"});
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
    const std::string lines = parsed(byDefault.out, "csv");
    // The default route reaches the first network, whose two generated boards are listed, MAC
    // ...01 first.
    EXPECT_EQ(lines.substr(0, 13), "020000000001|");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_EQ(secondBoards.datagrams("recv").size(), 3u + 3u)
        << "three discovery rounds, three reads";
}

} // namespace
