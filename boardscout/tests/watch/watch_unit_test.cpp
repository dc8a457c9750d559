// The watch's rules apart from the network: rounds of boards in, events out, as the text lines
// the program prints; and the metrics file read back by a strict reader of the format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fleet/metrics.h"
#include "fleet/watch.h"
#include "fleet/watch_output.h"
#include "metrics_reading.h"

namespace {


// A complete board 02:00:00:00:00:<n> at 10.0.0.<n>, DHCP off, named board-<n>.
BoardRecord board(int n) {
    // `n` is cut to one byte and sets the last byte of both the MAC and the IP; every read flag is
    // set, so the record counts as fully read.
    BoardRecord b;
    const uint8_t mac[kMacBytes] = {2, 0, 0, 0, 0, uint8_t(n)};
    std::memcpy(b.mac, mac, kMacBytes);
    const uint8_t ip[4] = {10, 0, 0, uint8_t(n)}, mask[4] = {255, 255, 255, 0},
                  gateway[4] = {10, 0, 0, 254};
    std::memcpy(b.ip, ip, 4);
    std::memcpy(b.netmask, mask, 4);
    std::memcpy(b.gateway, gateway, 4);
    std::memcpy(b.dns, gateway, 4);
    b.name = "board-" + std::to_string(n);
    b.domain = "plant.test";
    b.addressesRead = b.nameRead = b.domainRead = true;
    return b;
}

// Models a lost name reply: the name is not read and is empty, which the tests expect to print as
// ? and not to count as a change.
BoardRecord withoutName(BoardRecord b) {
    b.nameRead = false;
    b.name.clear();
    return b;
}

// These helpers take the record by value and return a changed copy, so they nest, as in
// withDhcp(named(board(2), "a\nb")).
BoardRecord named(BoardRecord b, const std::string& name) {
    b.name = name;
    return b;
}

BoardRecord atIp(BoardRecord b, uint8_t last) {
    b.ip[3] = last;
    return b;
}

BoardRecord withDhcp(BoardRecord b) {
    b.dhcp = 1;
    return b;
}

// The text lines of one round.
std::string round(boardscout::WatchState* state, const std::vector<BoardRecord>& answered) {
    // An empty result means the round produced no events.
    std::string text;
    for (const auto& event : boardscout::takeWatchRound(state, answered))
        boardscout::appendWatchEventText(text, event);
    return text;
}

TEST(WatchRounds, FirstRoundReportsEveryBoardAsAppearedInMacOrder) {
    boardscout::WatchState state;
    // The first round reports every answering board with a + line, sorted by MAC, and shows a name
    // not read as ?.
    EXPECT_EQ(round(&state, {board(1), withoutName(board(2))}),
              "+ 020000000001 10.0.0.1 board-1\n"
              "+ 020000000002 10.0.0.2 ?\n");
    EXPECT_EQ(round(&state, {board(1), board(2)}), ""); // a name read at last is no change
}

// Each case: rounds after a first round of boards 1 and 2; the lines of every round.
TEST(WatchRounds, EventsRoundByRound) {
    // As the cases show, a board is reported gone in the third round in a row without an answer,
    // and once gone it comes back with a + line.
    const struct {
        const char* what;
        std::vector<std::vector<BoardRecord>> rounds;
        std::vector<std::string> lines;
    } cases[] = {
        {"a lost reply is no change, and neither is the value read again",
         {{board(1), withoutName(board(2))}, {board(1), board(2)}},
         {"", ""}},
        {"a setting changed, then changed back",
         {{board(1), named(board(2), "press 2")}, {board(1), board(2)}},
         {"~ 020000000002 name board-2 -> press 2\n", "~ 020000000002 name press 2 -> board-2\n"}},
        {"control characters shown as in the table, dhcp as on/off",
         {{board(1), withDhcp(named(board(2), "a\nb"))}},
         {"~ 020000000002 dhcp off -> on\n~ 020000000002 name board-2 -> a\\x0ab\n"}},
        {"missed rounds below the limit are silent, and so is the board's return",
         {{board(1)}, {board(1)}, {board(1), board(2)}},
         {"", "", ""}},
        {"gone after three rounds without answer, back when it answers",
         {{board(1)}, {board(1)}, {board(1)}, {board(1)}, {board(1), board(2)}},
         {"", "", "- 020000000002 (no answer for 3 rounds)\n", "",
          "+ 020000000002 10.0.0.2 board-2\n"}},
        {"a new board in a later round",
         {{board(1), board(2), board(3)}},
         {"+ 020000000003 10.0.0.3 board-3\n"}},
        {"a finding appears with its change and is resolved with the next",
         {{board(1), atIp(board(2), 1)}, {board(1), board(2)}},
         {"~ 020000000002 ip 10.0.0.2 -> 10.0.0.1\n"
          "! error duplicate_ip 10.0.0.1 020000000001 020000000002\n",
          "~ 020000000002 ip 10.0.0.1 -> 10.0.0.2\n= duplicate_ip 10.0.0.1 resolved\n"}},
        {"a board missing a round keeps its part in a finding",
         {{board(1), atIp(board(2), 1)}, {board(1)}, {board(1), atIp(board(2), 1)}},
         {"~ 020000000002 ip 10.0.0.2 -> 10.0.0.1\n"
          "! error duplicate_ip 10.0.0.1 020000000001 020000000002\n",
          "", ""}},
        {"a finding ends when its board is gone",
         {{board(1), atIp(board(2), 1)}, {board(1)}, {board(1)}, {board(1)}},
         {"~ 020000000002 ip 10.0.0.2 -> 10.0.0.1\n"
          "! error duplicate_ip 10.0.0.1 020000000001 020000000002\n",
          "", "",
          "- 020000000002 (no answer for 3 rounds)\n= duplicate_ip 10.0.0.1 resolved\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boardscout::WatchState state;
        // Each case gets a fresh state whose first round, with boards 1 and 2, is taken unchecked,
        // so rounds[r] is round r + 2.
        round(&state, {board(1), board(2)});
        // Every round needs its expected text, otherwise the case stops here.
        ASSERT_EQ(c.rounds.size(), c.lines.size());
        for (size_t r = 0; r < c.rounds.size(); ++r)
            EXPECT_EQ(round(&state, c.rounds[r]), c.lines[r]) << "round " << r + 2;
    }
}

TEST(WatchRounds, MissedLimitComesFromTheOptionsAndMissingBoardsAreCounted) {
    boardscout::WatchState state;
    // With missedLimit 1 a single missed round is enough: board 1, absent in round 2, is gone at
    // once.
    state.missedLimit = 1;
    round(&state, {board(1), board(2)});
    EXPECT_TRUE(boardscout::lastRoundComplete(state));
    EXPECT_EQ(round(&state, {board(2)}), "- 020000000001 (no answer for 1 rounds)\n");
    state.missedLimit = 2;
    // Round 3 brings board 1 back and board 2 with its name not read, which leaves the round
    // incomplete.
    round(&state, {board(1), withoutName(board(2))});
    EXPECT_FALSE(boardscout::lastRoundComplete(state));
    // In round 4 board 2 misses one round, below the new limit of 2, so nothing prints, but it
    // counts as missing and stays in `boards`; `rounds` counts all four calls.
    EXPECT_EQ(round(&state, {board(1)}), "");
    EXPECT_EQ(boardscout::missingBoards(state), 1u);
    EXPECT_EQ(state.boards.size(), 2u);
    EXPECT_EQ(state.rounds, 4u);
}

TEST(WatchOutput, UtcTimeIsRfc3339WithMilliseconds) {
    using namespace std::chrono;
    // 7250 ms adds 7.250 s, so the seconds field shows 07.250 after 09:03.
    const auto when = sys_days{year{2026} / 5 / 4} + hours{9} + minutes{3} + milliseconds{7250};
    EXPECT_EQ(boardscout::utcTimeText(when), "2026-05-04T09:03:07.250Z");
    // 59999 ms after 23:59 gives 23:59:59.999, so the last millisecond stays in 1999 and does not
    // round into the next day.
    EXPECT_EQ(boardscout::utcTimeText(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} +
                                      milliseconds{59999}),
              "1999-12-31T23:59:59.999Z");
}

TEST(MetricsLabels, BoardTextEscapedAsTheFormatAsks) {
    const struct {
        // Expected values go through two layers. First comes the table form of the name: controls,
        // bidi and C1 characters and bytes that are not UTF-8 shown as backslash escapes, and each
        // backslash doubled. Then the format doubles every backslash again and escapes the quote,
        // so one backslash ends up as four, while valid UTF-8 text passes unchanged.
        std::string bytes, label;
    } cases[] = {
        {"press-2", "press-2"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\\\\\slash"},
        {"bidi \xe2\x80\xae C1 \xc2\x85", "bidi \\\\u202e C1 \\\\u0085"},
        {"line\nend\t", "line\\\\x0aend\\\\x09"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xff\xfe", "\\\\xff\\\\xfe"},
        {"cut \xe2\x82", "cut \\\\xe2\\\\x82"},
        {std::string("nul\0in", 6), "nul\\\\x00in"},
    };
    for (const auto& c : cases) {
        std::string out;
        // `out` starts empty, so it holds only this value's text.
        boardscout::appendLabelValue(out, c.bytes);
        EXPECT_EQ(out, c.label);
    }
}

TEST(MetricsFile, HostileNamesGiveAWellFormedFileThatReadsBackAsTheTableShowsThem) {
    std::vector<boardscout::WatchedBoard> boards;
    // Each name tries to break the file: a quote, brace and line feeds that would close the label
    // and start a fake sample and TYPE line, a run of backslashes, control bytes and bytes the
    // table escapes, and valid UTF-8 that must pass unchanged.
    const std::string hostile[] = {"x\"} 1\nzorvel_fleet_boards 99\n# TYPE",
                                   "\\\\\\", std::string("\0\x7f\xc0\xaf", 4), "\xf0\x9f\x98\x80 ok"};
    int n = 1;
    for (const std::string& name : hostile) {
        boardscout::WatchedBoard w;
        w.board = named(board(n++), name);
        w.answeredEveryQuery = true;
        boards.push_back(w);
    }
    // Board 2 missed two rounds and did not answer every query, board 3 has no addresses read and
    // board 4 is in conflict; each shows up in its own family below.
    boards[1].missedRounds = 2;
    boards[1].answeredEveryQuery = false;
    boards[2].board.addressesRead = false;
    boards[3].board.conflict = true;
    std::vector<boardscout::Finding> findings = boardscout::checkFleet({board(5), atIp(board(6), 5)});
    boardscout::ScanFacts scan{1.25, 1.7e9, false, 7};
    std::string text;
    boardscout::appendFleetMetrics(text, boards, findings, scan);

    MetricsText read;
    std::string problem;
    // A failed read would mean the hostile names broke the format; the whole text is printed to
    // help find where.
    ASSERT_TRUE(readMetricsText(text, &read, &problem)) << problem << "\n" << text;
    const auto info = samplesNamed(read, "zorvel_board_info");
    ASSERT_EQ(info.size(), 4u);
    // The reader has undone the format's escaping, so values are back in table form: the injected
    // line feeds are the four characters \x0a, and three backslashes read back as six.
    EXPECT_EQ(*info[0]->label("name"), "x\"} 1\\x0azorvel_fleet_boards 99\\x0a# TYPE");
    EXPECT_EQ(*info[1]->label("name"), std::string(6, '\\'));
    EXPECT_EQ(*info[2]->label("name"), "\\x00\\x7f\\xc0\\xaf");
    EXPECT_EQ(*info[2]->label("ip"), "");
    EXPECT_EQ(*info[3]->label("name"), "\xf0\x9f\x98\x80 ok");
    EXPECT_EQ(*info[0]->label("dhcp"), "off");
    // Four boards, not the 99 that the first name tries to inject.
    EXPECT_EQ(samplesNamed(read, "zorvel_fleet_boards")[0]->value, 4);
    EXPECT_EQ(samplesNamed(read, "zorvel_board_up")[1]->value, 0);
    EXPECT_EQ(samplesNamed(read, "zorvel_board_conflict")[3]->value, 1);
    EXPECT_EQ(samplesNamed(read, "zorvel_fleet_boards_missing")[0]->value, 1);
    EXPECT_EQ(samplesNamed(read, "zorvel_scan_duration_seconds")[0]->value, 1.25);
    EXPECT_EQ(samplesNamed(read, "zorvel_watch_rounds_total")[0]->value, 7);
    // Every kind of finding has its count, the ones not found at 0.
    const auto counts = samplesNamed(read, "zorvel_fleet_findings");
    // There is one sample per finding kind, kinds with a count of 0 included, and the counts add
    // up to the number of findings.
    EXPECT_EQ(counts.size(), boardscout::kFindingKinds);
    double total = 0;
    for (const MetricSample* s : counts) {
        total += s->value;
        if (*s->label("kind") == "duplicate_ip") {
            EXPECT_EQ(*s->label("level"), "error");
        }
    }
    EXPECT_EQ(total, double(findings.size()));
    // HELP and TYPE for every family, counters named _total.
    for (const auto& [family, type] : read.types)
        if (type == "counter") {
            EXPECT_EQ(family.substr(family.size() - 6), "_total");
        }
}

TEST(MetricsReader, RefusesWhatTheFormatForbids) {
    // Each text breaks one rule; the one without a comment splits zorvel_x, because TYPE zorvel_y
    // closes that family before its labelled sample.
    const char* bad[] = {
        "zorvel_x 1\n",                                              // no TYPE
        "# TYPE zorvel_x gauge\nzorvel_x{a=\"\\t\"} 1\n",           // unknown escape
        "# TYPE zorvel_x gauge\nzorvel_x{a=\"\xff\"} 1\n",          // not UTF-8
        "# TYPE zorvel_x gauge\nzorvel_x 1 1700000000000\n",        // a timestamp
        "# TYPE zorvel_x gauge\nzorvel_x 1\nzorvel_x 2\n",          // a series twice
        "# TYPE zorvel_x gauge\n# TYPE zorvel_y gauge\nzorvel_x 1\nzorvel_y 1\nzorvel_x{a=\"b\"} 1\n",
        "# TYPE zorvel_x gauge\nzorvel_x 1",                         // no last line end
        "# TYPE zorvel_x gauge\nzorvel_x{a=\"b} 1\n",                // unclosed value
    };
    for (const char* text : bad) {
        MetricsText read;
        std::string problem;
        EXPECT_FALSE(readMetricsText(text, &read, &problem)) << text;
    }
}

} // namespace
