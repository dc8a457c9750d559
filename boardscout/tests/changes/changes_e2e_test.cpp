// boardscout -set, -dry-run and -apply end to end: the built program against the board simulator,
// each case in a private network namespace of its own. What the boards took is read back with
// -all -csv through Python's csv module (read_listing.py), and what was sent from the simulator's
// log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "../fleet/sim_boards.h"
#include "../fleet/simulator_fixture.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr int kExitNoBoard = 1;
constexpr int kExitUsage = 3;
constexpr int kExitIncomplete = 4;
constexpr int kExitFindings = 5;

// The simulator's default boards two and three, by MAC address.
const std::string kPress = "0090c2010b0c";
const std::string kBoiler = "0090c2ff00a1";

class ScriptedChanges : public SimulatorFixture {
  protected:
    // Each test's input files go here; writeFile gives every one a new name, so cases never
    // overwrite each other.
    testsupport::TempFolder files{"boardscout-apply"};

    // A file of this test's own with `bytes`; its path.
    std::string writeFile(const std::string& bytes) {
        return files.write(files.newName("apply", ".csv"), bytes);
    }

    // The requests of each type the simulator received, by type name.
    std::map<std::string, int> received() const {
        std::map<std::string, int> count;
        // Counts each datagram the simulator logged as received, under its type, e.g.
        // {"IP_SET_PKT": 2, "NAME_GET_PKT": 3}.
        for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
            ++count[e.type];
        return count;
    }

    int setRequestsReceived() const {
        int sets = 0;
        for (const auto& [type, count] : received())
            sets += type.find("_SET_PKT") != std::string::npos ? count : 0;
        return sets;
    }

    // What read_listing.py makes of the board's line in -all -csv.
    static std::string listed(const std::string& mac) {
        // Lists only this board, then runs read_listing.py on the CSV, so the expected text below
        // is that script's '|'-joined form rather than raw CSV.
        const testkit::RunResult listing = run({"-all", "-csv", "-mac", mac});
        EXPECT_EQ(listing.exitCode, 0) << listing.err;
        const testkit::RunResult read =
            testkit::runProgram(READ_LISTING_PY, {"csv"}, listing.out, 30000);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return read.out;
    }
};

TEST_F(ScriptedChanges, SetChangesEveryKeyAndLeavesWhatHoldsUnsent) {
    startSimulator({});
    const std::vector<std::string> args = {
        "-mac",         "00:90:c2:01:0b:0c",    "-set", "ip=10.0.0.7", "-set",
        "netmask=255.255.255.0",  "-set",       "dhcp=off", "-set", "gateway=10.0.0.1",
        "-set",         "dns=10.0.0.2",         "-set", "name=new name, \"quoted\" caf\xc3\xa9",
        "-set",         "domain="};
    // Sets seven keys at once; the name has a comma, quotes and a two-byte UTF-8 character, and
    // the domain is emptied.
    const testkit::RunResult changed = run(args);
    EXPECT_EQ(changed.exitCode, 0) << changed.out;
    EXPECT_EQ(changed.out, "ip 192.168.1.20 -> 10.0.0.7 ok\n"
                           "netmask 255.255.0.0 -> 255.255.255.0 ok\n"
                           "dhcp on -> off ok\n"
                           "gateway 192.168.1.1 -> 10.0.0.1 ok\n"
                           "dns 192.168.1.2 -> 10.0.0.2 ok\n"
                           "name 'press-line-2' -> 'new name, \"quoted\" caf\xc3\xa9' ok\n"
                           "domain 'factory.example' -> '' ok\n");
    EXPECT_EQ(changed.err, "");
    // One set request for each of the seven keys.
    EXPECT_EQ(setRequestsReceived(), 7);
    EXPECT_EQ(listed(kPress), kPress + "|10.0.0.7|255.255.255.0|off|10.0.0.1|10.0.0.2|1|" +
                                  hexOf("new name, \"quoted\" caf\xc3\xa9") + "||-|no\n");

    // Run again: everything holds, nothing is sent.
    const testkit::RunResult again = run(args);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "ip 10.0.0.7 unchanged\n"
                         "netmask 255.255.255.0 unchanged\n"
                         "dhcp off unchanged\n"
                         "gateway 10.0.0.1 unchanged\n"
                         "dns 10.0.0.2 unchanged\n"
                         "name 'new name, \"quoted\" caf\xc3\xa9' unchanged\n"
                         "domain '' unchanged\n");
    // Still seven: the second run read the board, found every value already in place and sent no
    // set request.
    EXPECT_EQ(setRequestsReceived(), 7);
}

TEST_F(ScriptedChanges, WhatABoardDidNotTakeIsSentAgainUpToTheRetries) {
    const struct {
        const char* fault;
        const char* retries;
        std::string ipLine;
        int exitCode;
        int ipSets;
    } cases[] = {
        // Board two drops its first address request: the read-back shows it, the resend takes.
        {"ignore=1@IP_SET:2", "4", "ip 192.168.1.20 -> 10.0.0.7 ok\n", 0, 2},
        // It never takes one: the first send and two resends, then the setting is named.
        {"ignore@IP_SET:2", "2",
         "ip 192.168.1.20 -> 10.0.0.7 NOT TAKEN (board reports 192.168.1.20)\n", kExitIncomplete,
         3},
    };
    // Each case starts its own simulator and stops it at the end, so the received() counts start
    // at zero in each case.
    for (const auto& c : cases) {
        startSimulator({"--fault", c.fault});
        const testkit::RunResult result =
            run({"-mac", kPress, "-set", "name=renamed", "-set", "ip=10.0.0.7", "-retries",
                 c.retries});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.fault;
        EXPECT_EQ(result.out, c.ipLine + "name 'press-line-2' -> 'renamed' ok\n") << c.fault;
        std::map<std::string, int> requests = received();
        // Case one: the dropped request plus one resend makes 2. Case two: the first send plus two
        // resends (retries 2) makes 3.
        EXPECT_EQ(requests["IP_SET_PKT"], c.ipSets) << c.fault;
        // The name was taken the first time, so it is never sent again, even while ip is being
        // retried.
        EXPECT_EQ(requests["NAME_SET_PKT"], 1) << c.fault;
        simulator.stop();
    }
}

TEST_F(ScriptedChanges, AReplyLostDuringTheReadBackIsAskedForAgain) {
    const struct {
        const char* retries;
        std::string line;
        int exitCode;
        int nameReads;
    } cases[] = {
        {"4", "name 'press-line-2' -> 'renamed' ok\n", 0, 3},
        // Without retries the board has stopped answering as far as this run can tell.
        {"0", "name 'press-line-2' -> 'renamed' NOT VERIFIED (no answer from the board)\n",
         kExitIncomplete, 2},
    };
    for (const auto& c : cases) {
        // Board two's second name reply, the first of the read-back, is lost.
        startSimulator({"--fault", "lose-reply=2@NAME_GET:2"});
        const testkit::RunResult result =
            run({"-mac", kPress, "-set", "name=renamed", "-retries", c.retries});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.retries;
        EXPECT_EQ(result.out, c.line);
        std::map<std::string, int> requests = received();
        EXPECT_EQ(requests["NAME_SET_PKT"], 1) << "a lost reply is no reason to set again";
        // With retries: the read before the set, the lost read-back, and one more read make 3.
        // With retries 0 the lost read-back is the last read, which makes 2.
        EXPECT_EQ(requests["NAME_GET_PKT"], c.nameReads) << c.retries;
        simulator.stop();
    }
}

TEST_F(ScriptedChanges, DryRunReadsAndSendsNoSetRequest) {
    // Board three never answers a name request.
    startSimulator({"--fault", "silent@NAME_GET:3"});
    // CRLF line ends; the middle MAC is in no board, and board three (kBoiler) cannot be read
    // because of the fault.
    const std::string file = "mac,ip,dhcp,name\r\n" + kPress +
                             ",10.0.0.7,on,press-line-2\r\n"
                             "020000000001,10.0.0.8,,\r\n" +
                             kBoiler + ",,,kettle\r\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        int exitCode;
    } cases[] = {
        {{"-mac", kPress, "-set", "ip=10.0.0.7", "-set", "dhcp=on", "-dry-run"},
         "",
         "ip 192.168.1.20 -> 10.0.0.7 would change\n"
         "dhcp on unchanged\n",
         0},
        {{"-dry-run", "-mac", "02:00:00:00:00:01", "-set", "ip=10.0.0.7"},
         "",
         "020000000001 not found\n",
         kExitNoBoard},
        {{"-apply", "-", "-dry-run", "-retries", "1"},
         file,
         kPress + " ip 192.168.1.20 -> 10.0.0.7 would change\n"
                  "020000000001 not found\n" +
             kBoiler + " could not be read\n"
                       "boards: 1 would change, 0 unchanged, 1 failed, 1 not found\n",
         kExitIncomplete},
    };
    // The simulator keeps running through all three cases, so the checks after the loop cover
    // every dry run together.
    for (const auto& c : cases) {
        const testkit::RunResult result = run(c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(setRequestsReceived(), 0);
    // The dry runs did read the boards; they sent no set request.
    EXPECT_GT(received()["IP_INFO_GET_PKT"], 0);
}

TEST_F(ScriptedChanges, ApplyChangesTheBoardsFoundAndReportsTheMissingOne) {
    startSimulator({});
    const std::string path =
        writeFile("mac,name,security\n" + kPress + ",renamed,9\n020000000001,x,\n" + kBoiler +
                  ",boiler,\n");
    const testkit::RunResult result = run({"-apply", path});
    EXPECT_EQ(result.exitCode, kExitIncomplete);
    // The missing board's line comes first: it is known before any set request goes out.
    EXPECT_EQ(result.out, "020000000001 not found\n" + kPress +
                              " name 'press-line-2' -> 'renamed' ok\n"
                              "boards: 1 changed, 1 unchanged, 0 failed, 1 not found\n");
    // Only the name of board two was sent; the missing board and the unchanged one were sent
    // nothing.
    EXPECT_EQ(setRequestsReceived(), 1);
    // Without a missing board: nothing left to change, status 0. A -set for a board that is not
    // there: status 1, and nothing is sent to any board.
    EXPECT_EQ(run({"-apply", writeFile("mac,name\n" + kPress + ",renamed\n")}).exitCode, 0);
    const testkit::RunResult absent = run({"-mac", "020000000001", "-set", "ip=10.0.0.7"});
    EXPECT_EQ(absent.exitCode, kExitNoBoard);
    EXPECT_EQ(absent.out, "020000000001 not found\n");
    // Still 1: neither the repeated apply nor the -set for the absent board sent a set request.
    EXPECT_EQ(setRequestsReceived(), 1);
}

TEST_F(ScriptedChanges, UsageErrorsSendNothing) {
    const std::string good = writeFile("mac,ip\n" + kPress + ",10.0.0.7\n");
    // The third line's MAC is kPress in colon and uppercase form, so the duplicate check is
    // expected to compare addresses in one form.
    const std::string duplicate =
        writeFile("mac,ip\r\n" + kPress + ",10.0.0.7\r\n00:90:C2:01:0B:0C,\r\n");
    const std::string badColumn = writeFile("mac,ip,colour\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } cases[] = {
        {{"-set", "ip=10.0.0.7"}, "", "-set needs exactly one -mac: the board to change"},
        {{"-mac", kPress, "-mac", kBoiler, "-set", "ip=10.0.0.7"},
         "",
         "-set needs exactly one -mac: the board to change"},
        {{"-mac", kPress, "-set"}, "", "-set needs KEY=VALUE, such as ip=10.0.0.7"},
        {{"-mac", kPress, "-set", "-dry-run"}, "", "-set needs KEY=VALUE, such as ip=10.0.0.7"},
        {{"-mac", kPress, "-set", "netmask=255.0.255.0"},
         "",
         "-set netmask=255.0.255.0: not a contiguous netmask, such as 255.255.255.0"},
        {{"-mac", kPress, "-set", "ip=10.0.0.7", "-set", "ip=10.0.0.8"},
         "",
         "-set ip=10.0.0.8: ip is set twice"},
        {{"-mac", kPress, "-set", "name=" + std::string(41, 'n')},
         "",
         "-set name=" + std::string(41, 'n') + ": longer than 40 bytes"},
        {{"-mac", kPress, "-set", "name=bell\x07"},
         "",
         "-set name=bell\\x07: holds a control character"},
        {{"-mac", kPress, "-dry-run"}, "", "-dry-run goes with -set or -apply"},
        {{"-all", "-mac", kPress, "-set", "ip=10.0.0.7"},
         "",
         "-set and -apply do not go with -all, -check or -ip"},
        {{"-apply", good, "-mac", kPress, "-set", "ip=10.0.0.7"},
         "",
         "-set and -apply exclude each other"},
        {{"-apply", good, "-mac", kPress}, "", "-apply takes the boards from its file, not from -mac"},
        {{"-apply"}, "", "-apply needs a file name, or - for standard input"},
        {{"-apply", "/nonexistent/fleet.csv"},
         "",
         "cannot open /nonexistent/fleet.csv: No such file or directory"},
        {{"-apply", "-"},
         "mac,ip\n" + kPress + ",10.0.0.7\n" + kBoiler + ",10.0.0.300\n",
         "standard input line 3: ip '10.0.0.300': a part is above 255"},
        {{"-apply", duplicate}, "", duplicate + " line 3: MAC address " + kPress +
                                        " is also on line 2"},
        {{"-apply", badColumn},
         "",
         badColumn + " line 1: unknown column 'colour'; the columns are mac, ip, netmask, dhcp, "
                     "gateway, dns, name, domain, security, conflict"},
    };
    // No simulator runs in this test; the count of UDP datagrams sent must not change, so every
    // case has to fail before any socket sends.
    const long sentBefore = testkit::udpDatagramsSent();
    for (const auto& c : cases) {
        const testkit::RunResult result = run(c.args, c.input);
        EXPECT_EQ(result.exitCode, kExitUsage) << c.message;
        EXPECT_EQ(result.out, "boardscout: " + c.message + "\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(testkit::udpDatagramsSent(), sentBefore);
}

// A misspelt option or a stray value in -set, -apply or -all never reaches a board: the whole
// command line is refused before any socket, with the word named.
TEST_F(ScriptedChanges, StrayWordsAreRefusedBeforeAnyDatagram) {
    // The simulator runs so that received() would show any request that got past the argument
    // check.
    startSimulator({});
    const std::string good = writeFile("mac,ip\n" + kPress + ",10.0.0.7\n");
    const std::vector<std::string> set = {"-mac", kPress, "-set", "ip=10.9.9.9"};
    // Copies `words` and appends `more`, so each case adds its stray words to the same -set
    // command.
    const auto with = [](std::vector<std::string> words, const std::vector<std::string>& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const struct {
        std::vector<std::string> args;
        std::string named; // the word the message names
    } cases[] = {
        {with(set, {"-dryrun"}), "'-dryrun'"},
        {with(set, {"--dry-run"}), "'--dry-run'"},
        {with(set, {"-Dry-run"}), "'-Dry-run'"},
        {with(set, {"-n"}), "'-n'"},
        {with(set, {"-help"}), "'-help'"},
        {with(set, {"-?"}), "'-?'"},
        {{"-apply", good, "--dry-run"}, "'--dry-run'"},
        {with(set, {"name=line-9", "dhcp=on"}), "'name=line-9'"},
        {with(set, {"-retries", "1", "-retries", "2"}), "-retries is given 2 times"},
        {{"-apply", good, good}, "is a second file"},
        {{"-all", "-csv", "-json-typo"}, "'-json-typo'"},
    };
    const long sentBefore = testkit::udpDatagramsSent();
    for (const auto& c : cases) {
        const testkit::RunResult result = run(c.args, "");
        EXPECT_EQ(result.exitCode, kExitUsage) << c.named;
        // Only looks for the named word in stdout and stderr together, not for the whole message.
        EXPECT_NE((result.out + result.err).find(c.named), std::string::npos)
            << result.out << result.err;
    }
    EXPECT_EQ(testkit::udpDatagramsSent(), sentBefore);
    EXPECT_TRUE(received().empty()) << "the simulator heard a request";
}

TEST_F(ScriptedChanges, AChangedNameTooLongIsRefusedAfterTheReadsBeforeAnySet) {
    startSimulator({});
    // Line 2 would change board two's address; line 3 gives board three a 41-byte name.
    const std::string path = writeFile("mac,ip,name\n" + kPress + ",10.0.0.7,\n" + kBoiler + ",," +
                                       std::string(41, 'k') + "\n");
    const testkit::RunResult result = run({"-apply", path});
    EXPECT_EQ(result.exitCode, kExitUsage);
    EXPECT_EQ(result.out, "boardscout: " + path + " line 3: name '" + std::string(41, 'k') +
                              "': longer than 40 bytes\n");
    EXPECT_EQ(setRequestsReceived(), 0);
    // Name reads went out before the refusal, so the too-long name is found after reading the
    // boards, and still before any set.
    EXPECT_GT(received()["NAME_GET_PKT"], 0);
}

// The edits of the round trip: each replaces text that -all -csv writes exactly once.
struct Edit {
    std::string from, to;
};

TEST_F(ScriptedChanges, RoundTripOf200BoardsWithHostileNames) {
    // 194 generated boards and the six hostile ones, under MAC addresses 0a:... of their own.
    std::vector<std::string> args = {"--boards", "194"};
    // Gives the six hostile boards MACs that start "0a", away from the generated boards' 02...
    // addresses.
    for (SimBoard board : kHostileBoards) {
        board.mac.replace(0, 2, "0a");
        args.insert(args.end(), {"--board", boardArg(board)});
    }
    startSimulator(args);
    const testkit::RunResult before = run({"-all", "-csv"});
    ASSERT_EQ(before.exitCode, 0) << before.err;

    // Each edit changes one board's CSV text; the fifth changes three settings of one board
    // (netmask, gateway, dns), so eight edits touch eight boards and ten settings.
    const Edit edits[] = {
        {"\r\n020000000005,10.0.0.5,", "\r\n020000000005,10.0.9.5,"},
        {"\r\n020000000011,10.0.0.17,255.255.0.0,off,", "\r\n020000000011,10.0.0.17,255.255.0.0,on,"},
        {",board-42,", ",\"new, \"\"quoted\"\" caf\xc3\xa9\","},
        {",board-100,boards.test,", ",board-100,lab.test,"},
        {"10.0.0.150,255.255.0.0,off,10.0.0.254,10.0.0.254,",
         "10.0.0.150,255.255.255.0,off,10.0.0.1,10.0.0.2,"},
        {",\"q\"\"uo,te\r\nline,\",", ",ok-name,"},
        {"\r\n0a0000000002,10.1.0.2,", "\r\n0a0000000002,10.1.0.22,"},
        {",\xf0\x9f\x98\x80.example,", ",\xe2\x82\xac.example,"},
    };
    std::string edited = before.out;
    for (const Edit& edit : edits) {
        const size_t at = edited.find(edit.from);
        ASSERT_NE(at, std::string::npos) << edit.from;
        // The text must occur only once, or the edit could change the wrong board; this is checked
        // on the text after the earlier edits.
        ASSERT_EQ(edited.find(edit.from, at + 1), std::string::npos) << edit.from;
        edited.replace(at, edit.from.size(), edit.to);
    }
    const std::string lines =
        "020000000005 ip 10.0.0.5 -> 10.0.9.5 #\n"
        "020000000011 dhcp off -> on #\n"
        "02000000002a name 'board-42' -> 'new, \"quoted\" caf\xc3\xa9' #\n"
        "020000000064 domain 'boards.test' -> 'lab.test' #\n"
        "020000000096 netmask 255.255.0.0 -> 255.255.255.0 #\n"
        "020000000096 gateway 10.0.0.254 -> 10.0.0.1 #\n"
        "020000000096 dns 10.0.0.254 -> 10.0.0.2 #\n"
        "0a0000000001 name 'q\"uo,te\\x0d\\x0aline,' -> 'ok-name' #\n"
        "0a0000000002 ip 10.1.0.2 -> 10.1.0.22 #\n"
        "0a0000000003 domain '\xf0\x9f\x98\x80.example' -> '\xe2\x82\xac.example' #\n"
        "boards: 8 #, 192 unchanged, 0 failed, 0 not found\n";
    // The lines with each # as `word`, the summary's as `summaryWord`.
    const auto result = [&](const std::string& word, const std::string& summaryWord) {
        std::string text = lines;
        for (size_t at; (at = text.find('#')) != std::string::npos;)
            text.replace(at, 1, text.compare(at - 2, 2, "8 ") == 0 ? summaryWord : word);
        return text;
    };

    // The edited CSV goes in through standard input; the real apply below reads it from a file.
    const testkit::RunResult dryRun = run({"-apply", "-", "-dry-run"}, edited);
    EXPECT_EQ(dryRun.exitCode, 0);
    EXPECT_EQ(dryRun.out, result("would change", "would change"));
    EXPECT_EQ(setRequestsReceived(), 0);

    const testkit::RunResult applied = run({"-apply", writeFile(edited)});
    EXPECT_EQ(applied.exitCode, 0);
    EXPECT_EQ(applied.out, result("ok", "changed"));
    // Ten set requests for the ten changed settings across eight boards; the other 192 of the 200
    // boards were sent none.
    EXPECT_EQ(setRequestsReceived(), 10) << "one set request per edited setting";

    const testkit::RunResult after = run({"-all", "-csv"});
    EXPECT_EQ(after.exitCode, 0);
    // The new listing must equal the edited CSV byte for byte, so every edit went through and
    // nothing else changed.
    EXPECT_EQ(after.out, edited);
}

// A small fleet for the guard: two boards in 10.0.0.0/24, one with DHCP on that stores the first
// one's address, and two that already share an address.
const std::vector<SimBoard> kGuardedFleet = {
    {"0a0000000001", "10.0.0.8", "255.255.255.0", 0, "10.0.0.1", "10.0.0.2", 0, "a", "d"},
    {"0a0000000002", "10.0.0.9", "255.255.255.0", 0, "10.0.0.1", "10.0.0.2", 0, "b", "d"},
    {"0a0000000003", "10.0.0.8", "255.255.255.0", 1, "10.0.0.1", "10.0.0.2", 0, "c", "d"},
    {"0a0000000004", "10.0.0.20", "255.255.255.0", 0, "10.0.0.1", "10.0.0.2", 0, "e", "d"},
    {"0a0000000005", "10.0.0.20", "255.255.255.0", 0, "10.0.0.1", "10.0.0.2", 0, "f", "d"},
};

TEST_F(ScriptedChanges, AChangeThatAddsAnErrorFindingIsRefusedBeforeAnySet) {
    std::vector<std::string> args;
    for (const SimBoard& b : kGuardedFleet)
        args.insert(args.end(), {"--board", boardArg(b)});
    // Each board of kGuardedFleet is given to the simulator with --board.
    startSimulator(args);
    const std::string a = "0a0000000001", b = "0a0000000002", c = "0a0000000003";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string added; // the finding line after "the change adds "; empty: not refused
    } cases[] = {
        {"an address another board holds", {"-mac", a, "-set", "ip=10.0.0.9"},
         "error duplicate_ip 10.0.0.9 0a0000000001 0a0000000002"},
        {"the network address", {"-mac", a, "-set", "ip=10.0.0.0"},
         "error ip_is_network_address 10.0.0.0 0a0000000001"},
        {"the broadcast address", {"-mac", a, "-set", "ip=10.0.0.255"},
         "error ip_is_broadcast_address 10.0.0.255 0a0000000001"},
        {"0.0.0.0", {"-mac", a, "-set", "ip=0.0.0.0"}, "error ip_unusable 0.0.0.0 0a0000000001"},
        {"a netmask that makes the address the network's",
         {"-mac", a, "-set", "netmask=255.255.255.248"},
         "error ip_is_network_address 10.0.0.8 0a0000000001"},
        {"DHCP off on a board that stores a held address", {"-mac", c, "-set", "dhcp=off"},
         "error duplicate_ip 10.0.0.8 0a0000000001 0a0000000003"},
        {"joining an existing duplicate", {"-mac", b, "-set", "ip=10.0.0.20"},
         "error duplicate_ip 10.0.0.20 0a0000000002 0a0000000004 0a0000000005"},
        {"two boards of a file swapped onto one address",
         {"-apply", writeFile("mac,ip\n" + a + ",10.0.0.30\n" + b + ",10.0.0.30\n")},
         "error duplicate_ip 10.0.0.30 0a0000000001 0a0000000002"},
    };
    for (const auto& c : cases) {
        const testkit::RunResult refused = run(c.args);
        // Each refused case is run again with -dry-run; the message then says "would add", and the
        // check needs only its first line.
        EXPECT_EQ(refused.exitCode, kExitFindings) << c.what;
        EXPECT_EQ(refused.out, "boardscout: the change adds " + c.added +
                                   "\nboardscout: nothing was sent; -force sends it anyway\n")
            << c.what;
        std::vector<std::string> dry = c.args;
        dry.push_back("-dry-run");
        const testkit::RunResult shown = run(dry);
        EXPECT_EQ(shown.exitCode, kExitFindings) << c.what;
        EXPECT_EQ(shown.out.rfind("boardscout: the change would add " + c.added + "\n", 0), 0u)
            << c.what << ": " << shown.out;
    }
    EXPECT_EQ(setRequestsReceived(), 0);

    // -force sends it anyway.
    const testkit::RunResult forced = run({"-mac", a, "-set", "ip=10.0.0.9", "-force"});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(forced.out, "boardscout: the change adds error duplicate_ip 10.0.0.9 0a0000000001 "
                          "0a0000000002\nip 10.0.0.8 -> 10.0.0.9 ok\n");
    EXPECT_EQ(setRequestsReceived(), 1);
    ASSERT_EQ(run({"-mac", a, "-set", "ip=10.0.0.8", "-force"}).exitCode, 0);

    // A warning, and a duplicate the change leaves as it is, do not block.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } allowed[] = {
        {{"-mac", a, "-set", "gateway=192.168.0.1"}, "gateway 10.0.0.1 -> 192.168.0.1 ok\n"},
        {{"-mac", "0a0000000004", "-set", "name=e2"}, "name 'e' -> 'e2' ok\n"},
    };
    for (const auto& c : allowed) {
        const testkit::RunResult changed = run(c.args);
        EXPECT_EQ(changed.exitCode, 0);
        EXPECT_EQ(changed.out, c.out);
    }
    // Four sets in all: the forced ip, the ip put back, and one for each allowed case.
    EXPECT_EQ(setRequestsReceived(), 4);
}

// The set requests the simulator received, as the MAC addresses (twelve digits) they named.
std::vector<std::string> setRequestMacs(const testkit::Simulator& simulator) {
    std::vector<std::string> macs;
    for (const testkit::SimLogEntry& e : simulator.datagrams("recv"))
        if (e.type.find("_SET_PKT") != std::string::npos)
            macs.push_back(testkit::toHex(e.bytes.data() + 20, 6));
    return macs;
}

TEST_F(ScriptedChanges, AnInterruptedApplyNamesEveryBoardItSentTo) {
    startSimulator({"--boards", "200"});
    std::string file = "mac,name\n", restore = file;
    for (int n = 1; n <= 200; ++n) {
        // Board n's MAC is 02 00 00 00 then n in two bytes, e.g. n = 42 gives 02000000002a;
        // `restore` gives each board back the name board-n.
        const uint8_t mac[6] = {2, 0, 0, 0, uint8_t(n >> 8), uint8_t(n)};
        file += testkit::toHex(mac, 6) + ",unit-" + std::to_string(n) + "\n";
        restore += testkit::toHex(mac, 6) + ",board-" + std::to_string(n) + "\n";
    }
    const std::string path = writeFile(file);
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    // The simulator is not restarted between the two signals, so earlierSets is what counts only
    // this case's set requests.
    for (const auto& c : cases) {
        const std::string pidPath = writeFile("");
        const size_t earlierSets = setRequestMacs(simulator).size();
        testkit::RunResult result;
        // Through a shell that leaves its pid for the signal and then becomes boardscout.
        std::thread runner([&] {
            // The shell writes its own pid to pidPath and then execs boardscout, so that pid is
            // boardscout's and the signal reaches it directly.
            result = testkit::runProgram("/bin/sh",
                                         {"-c", "echo $$ > " + pidPath + "; exec " BOARDSCOUT_BIN
                                                " -apply " + path + " -rate 100"},
                                         "", 60000);
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits until at least 20 new set requests have arrived, for at most 30 seconds, so the
        // signal comes in the middle of the apply.
        while (setRequestMacs(simulator).size() < earlierSets + 20 &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pid_t pid = 0;
        std::ifstream(pidPath) >> pid;
        ASSERT_GT(pid, 0);
        kill(pid, c.signal);
        runner.join();

        // Exit status 128 plus the signal number: 2 for SIGINT makes 130, 15 for SIGTERM makes
        // 143.
        EXPECT_EQ(result.exitCode, c.status);
        const std::vector<std::string> sets = setRequestMacs(simulator);
        // A set of MACs, so a board that got more than one set request counts once.
        const std::set<std::string> touched(sets.begin() + long(earlierSets), sets.end());
        EXPECT_GE(touched.size(), 20u);
        // A leading newline lets the search for "\n" + mac also find a MAC on the first line of
        // output.
        const std::string out = "\n" + result.out;
        for (const std::string& mac : touched) {
            const size_t at = out.find("\n" + mac + " name ");
            ASSERT_NE(at, std::string::npos) << mac << " was sent a set request and is not named";
            const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
            // Every board that was sent a set request must be named, either read back as ok or as
            // sent but not verified.
            EXPECT_TRUE(line.ends_with(" ok") ||
                        line.ends_with(" SENT, NOT VERIFIED (interrupted)"))
                << line;
        }
        EXPECT_NE(result.out.find(" interrupted\n"), std::string::npos) << result.out;
        // No set request went out after the interrupt: the rest are named as not sent.
        EXPECT_LT(touched.size(), 200u);
        EXPECT_NE(result.out.find(" NOT SENT (interrupted)\n"), std::string::npos);
        // The names back as they were, so that the next case sends to every board again.
        ASSERT_EQ(run({"-apply", writeFile(restore), "-rate", "2000"}).exitCode, 0);
    }
}

} // namespace
