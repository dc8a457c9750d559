// Boards for the board simulator, written in the end-to-end tests as the simulator's --board
// option takes them, and boards whose names and domains a careless writer or reader would break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

struct SimBoard {
    std::string mac; // twelve digits
    std::string ip, netmask;
    int dhcp;
    std::string gateway, dns;
    int security;
    std::string name, domain; // the exact bytes, up to the whole field (41 and 68 bytes)
};

inline std::string colons(const std::string& mac) {
    std::string text = mac.substr(0, 2);
    for (size_t i = 2; i < mac.size(); i += 2) {
        text += ':';
        text += mac.substr(i, 2);
    }
    return text;
}

// Every byte as \xHH, which the simulator reads back, so that no byte is taken for a separator.
inline std::string escaped(const std::string& bytes) {
    std::string text;
    for (char c : bytes)
        text += "\\x" + testkit::toHex(reinterpret_cast<const uint8_t*>(&c), 1);
    return text;
}

inline std::string boardArg(const SimBoard& b) {
    return colons(b.mac) + "," + b.ip + "," + b.netmask + "," + std::to_string(b.dhcp) + "," +
           b.gateway + "," + b.dns + "," + std::to_string(b.security) + "," + escaped(b.name) +
           "," + escaped(b.domain);
}

inline std::string hexOf(const std::string& bytes) {
    return testkit::toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Names and domains that a careless writer would break, by MAC address.
inline const std::vector<SimBoard> kHostileBoards = {
    {"020000000001", "10.1.0.1", "255.255.0.0", 0, "10.1.0.254", "10.1.0.253", 0,
     "q\"uo,te\r\nline,", "\x1b[2J\x1b]0;title\x07"},
    // 41 bytes 0x80 to 0xA8 (no NUL, not UTF-8), and a domain of 68 bytes without NUL.
    {"020000000002", "10.1.0.2", "255.255.255.0", 1, "10.1.0.254", "10.1.0.253", 255,
     [] {
         std::string s;
         for (int c = 0x80; c < 0x80 + 41; ++c)
             s += char(c);
         return s;
     }(),
     std::string(68, 'd')},
    {"020000000003", "10.1.0.3", "0.0.0.0", 0, "0.0.0.0", "255.255.255.255", 7,
     "caf\xc3\xa9 \xe2\x82 \xed\xa0\x80 \xc0\xaf", "\xf0\x9f\x98\x80.example"},
    {"020000000004", "10.1.0.4", "255.0.0.0", 0, "10.0.0.1", "10.0.0.1", 0, "",
     "back\\slash\t\x7f\"\""},
    // Text a spreadsheet would evaluate, and text that begins with the mark that stops it.
    {"020000000005", "10.1.0.5", "255.255.0.0", 0, "10.1.0.254", "10.1.0.253", 0,
     "=HYPERLINK(\"http://x\")", "@SUM(1)"},
    {"020000000006", "10.1.0.6", "255.255.0.0", 0, "10.1.0.254", "10.1.0.253", 0, "'quoted",
     "-1+2\xe2\x80\xae"},
};
