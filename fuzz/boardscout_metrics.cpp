// boardscout -prom: arbitrary board text and settings through the metrics writer. The file must be
// read whole by the tests' strict reader of the exposition format (the node exporter's and
// promtool's rules), every name and domain label must read back as the board table shows that
// text, and every board must have its one series in each family.
//
// Input: per board, one byte of flags (which replies it gave, DHCP, missed rounds, conflict), one
// byte for the last number of its IP address, then its name and domain, each as a length byte and
// that many bytes; at most eight boards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "fleet/fleet_check.h"
#include "fleet/metrics.h"
#include "length_prefixed.h"
#include "metrics_reading.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}


uint8_t takeByte(const uint8_t*& data, size_t& size) {
    if (size == 0)
        return 0;
    --size;
    return *data++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<boardscout::WatchedBoard> boards;
    std::vector<BoardRecord> records;
    for (int n = 1; n <= 8 && size > 0; ++n) {
        const uint8_t flags = takeByte(data, size);
        boardscout::WatchedBoard w;
        BoardRecord& b = w.board;
        b.mac[5] = uint8_t(n);
        b.addressesRead = flags & 1;
        b.nameRead = flags & 2;
        b.domainRead = flags & 4;
        b.dhcp = flags & 8;
        b.conflict = flags & 16;
        w.missedRounds = flags >> 5;
        w.answeredEveryQuery = b.complete() && w.missedRounds == 0;
        const uint8_t ip[4] = {10, 0, 0, takeByte(data, size)}, mask[4] = {255, 255, 255, 0};
        std::copy(ip, ip + 4, b.ip);
        std::copy(mask, mask + 4, b.netmask);
        b.name = takeLengthPrefixed(data, size);
        b.domain = takeLengthPrefixed(data, size);
        boards.push_back(w);
        records.push_back(b);
    }
    const std::vector<boardscout::Finding> findings = boardscout::checkFleet(records);
    std::string text;
    boardscout::appendFleetMetrics(text, boards, findings, {0.5, 1.7e9, false, 3});

    MetricsText read;
    std::string problem;
    if (!readMetricsText(text, &read, &problem))
        fail("metrics file refused: " + problem);
    const auto info = samplesNamed(read, "zorvel_board_info");
    if (info.size() != boards.size() || samplesNamed(read, "zorvel_board_up").size() != boards.size())
        fail("not one series per board");
    for (size_t i = 0; i < boards.size(); ++i) {
        const BoardRecord& b = boards[i].board;
        const std::string name = b.nameRead ? kit::visible(b.name) : "";
        const std::string domain = b.domainRead ? kit::visible(b.domain) : "";
        if (*info[i]->label("name") != name || *info[i]->label("domain") != domain)
            fail("a label does not read back as the table shows the text");
    }
    if (samplesNamed(read, "zorvel_fleet_findings").size() != boardscout::kFindingKinds)
        fail("not one count per kind of finding");
    return 0;
}
