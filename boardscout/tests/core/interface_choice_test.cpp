// Finding the interface -if names, and the -if list lines, on a fixed list of interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "wire/interface_choice.h"

namespace {

// A first address byte of 0 marks the entry as having no IPv4 address, which is how eth3 and eth4
// are made address-less.
NetInterface entry(const char* name, uint8_t a, uint8_t b, uint8_t c, uint8_t d, bool up,
                   bool broadcast) {
    NetInterface iface{};
    std::snprintf(iface.name, sizeof iface.name, "%s", name);
    const uint8_t ip[4] = {a, b, c, d};
    std::memcpy(iface.ip, ip, 4);
    iface.hasIPv4 = a != 0;
    iface.up = up;
    iface.broadcast = broadcast;
    return iface;
}

// As a machine lists them: addresses first, then the interfaces without any.
const NetInterface kInterfaces[] = {
    entry("lo", 127, 0, 0, 1, true, false),
    entry("wlan0", 192, 168, 1, 7, true, true),
    entry("Ethernet 2", 10, 0, 0, 2, true, true),
    entry("eth1", 169, 254, 3, 3, true, true), // a second address of eth1, listed first
    entry("eth1", 10, 1, 0, 1, true, true),
    entry("eth2", 10, 2, 0, 1, false, true),
    entry("tun0", 10, 8, 0, 6, true, false),
    entry("10.9.9.9", 10, 3, 0, 1, true, true), // a name that looks like an address
    entry("eth3", 0, 0, 0, 0, true, true),
    entry("eth4", 0, 0, 0, 0, false, true),
};
constexpr int kCount = sizeof kInterfaces / sizeof kInterfaces[0];

TEST(ChooseInterface, ByNameThenByAddressWithTheReasonItCannotBeUsed) {
    struct Case {
        const char* text;
        InterfaceProblem problem;
        const char* name; // of the interface found
        uint8_t ip3;      // last byte of the address chosen
    };
    const Case cases[] = {
        {"wlan0", InterfaceProblem::None, "wlan0", 7},
        {"Ethernet 2", InterfaceProblem::None, "Ethernet 2", 2},
        {"eth1", InterfaceProblem::None, "eth1", 3},
        {"10.1.0.1", InterfaceProblem::None, "eth1", 1},
        {"169.254.3.3", InterfaceProblem::None, "eth1", 3},
        {"10.9.9.9", InterfaceProblem::None, "10.9.9.9", 1},
        {"10.3.0.1", InterfaceProblem::None, "10.9.9.9", 1},
        {"eth2", InterfaceProblem::Down, "eth2", 1},
        {"10.2.0.1", InterfaceProblem::Down, "eth2", 1},
        {"eth3", InterfaceProblem::NoIPv4, "eth3", 0},
        {"eth4", InterfaceProblem::Down, "eth4", 0},
        {"lo", InterfaceProblem::NoBroadcast, "lo", 1},
        {"127.0.0.1", InterfaceProblem::NoBroadcast, "lo", 1},
        {"tun0", InterfaceProblem::NoBroadcast, "tun0", 6},
        // Names are exact; addresses are four numbers and nothing else.
        {"ETH1", InterfaceProblem::Unknown, "", 0},
        {"eth", InterfaceProblem::Unknown, "", 0},
        {"", InterfaceProblem::Unknown, "", 0},
        {"10.1.0.1 ", InterfaceProblem::Unknown, "", 0},
        {"10.1.0.01", InterfaceProblem::None, "eth1", 1},
        {"10.1.0", InterfaceProblem::Unknown, "", 0},
        {"10.1.0.1.5", InterfaceProblem::Unknown, "", 0},
        {"10.1.0.256", InterfaceProblem::Unknown, "", 0},
        {"0.0.0.0", InterfaceProblem::Unknown, "", 0},
        {"192.168.1.8", InterfaceProblem::Unknown, "", 0},
    };
    for (const Case& c : cases) {
        // chosen starts zeroed, and every Unknown case expects it still empty, while problems such
        // as Down or NoBroadcast still fill in the interface found.
        NetInterface chosen{};
        EXPECT_EQ(chooseInterface(kInterfaces, kCount, c.text, &chosen), c.problem) << c.text;
        EXPECT_STREQ(chosen.name, c.name) << c.text;
        EXPECT_EQ(chosen.ip[3], c.ip3) << c.text;
    }
    NetInterface chosen{};
    // A count of zero finds nothing even for a listed name, so only the first count entries are
    // searched.
    EXPECT_EQ(chooseInterface(kInterfaces, 0, "wlan0", &chosen), InterfaceProblem::Unknown);
}

TEST(PrintUsableInterfaces, OneLinePerAddressOfUpBroadcastInterfaces) {
    testkit::OutputCapture out;
    // Only entries that are up, can broadcast and have IPv4 are printed, one name-tab-address line
    // each in list order; eth1 appears twice, while lo, tun0, eth2, eth3 and eth4 are dropped.
    printUsableInterfaces(out.file(), kInterfaces, kCount);
    EXPECT_EQ(out.text(), "wlan0\t192.168.1.7\n"
                          "Ethernet 2\t10.0.0.2\n"
                          "eth1\t169.254.3.3\n"
                          "eth1\t10.1.0.1\n"
                          "10.9.9.9\t10.3.0.1\n");
}

} // namespace
