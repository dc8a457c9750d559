// One board's whole configuration as boardscout reads it, with the bytes exactly as the board sent
// them, and which of the three read queries it answered; and the replies to those queries read
// into it.
#pragma once

#include <cstdint>
#include <string>

#include "wire/datagram.h"

inline constexpr size_t kNameFieldBytes = 41;
inline constexpr size_t kDomainFieldBytes = 68;

struct BoardRecord {
    uint8_t mac[kMacBytes] = {};
    bool addressesRead = false; // IP_INFO_GET answered: ip, netmask, dhcp, gateway, dns, security
    bool nameRead = false;      // NAME_GET answered
    bool domainRead = false;    // DOMAIN_GET answered
    uint8_t ip[4] = {};
    uint8_t netmask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t dns[4] = {};
    uint8_t dhcp = 0; // as the board reports it: 0 off, anything else on
    uint8_t security = 0;
    std::string name;   // the bytes before the first NUL of the 41-byte field (all 41 without NUL)
    std::string domain; // the same for the 68-byte field
    // Answers for this MAC address came from two source addresses, or one request drew two
    // replies that differ: more than one board holds it, and a set request reaches them all.
    bool conflict = false;

    bool complete() const { return addressesRead && nameRead && domainRead; }
};

// Reply payloads into the record: the address settings (IP 0-3, netmask 4-7, DHCP 8, gateway 9-12,
// DNS 13-16, security switch 17), and the name and domain as the bytes before the first NUL of
// their field (all of it without a NUL). Each marks its part read.
void takeAddressReply(const uint8_t* payload, BoardRecord* board);
void takeNameReply(const uint8_t* payload, BoardRecord* board);
void takeDomainReply(const uint8_t* payload, BoardRecord* board);
