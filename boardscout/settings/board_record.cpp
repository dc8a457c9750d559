/*
 * Copies each read reply's payload into a BoardRecord at fixed offsets and sets that reply's read
 * flag; complete() turns true once all three kinds arrive, in any order, and a repeated reply
 * overwrites the earlier one.
 */
#include "settings/board_record.h"

#include <cstring>

void takeAddressReply(const uint8_t* payload, BoardRecord* board) {
    std::memcpy(board->ip, payload + 0, 4);
    std::memcpy(board->netmask, payload + 4, 4);
    board->dhcp = payload[8];
    std::memcpy(board->gateway, payload + 9, 4);
    std::memcpy(board->dns, payload + 13, 4);
    board->security = payload[17];
    board->addressesRead = true;
}

// strnlen stops at `size`, so a field without a NUL gives all its bytes.
static std::string textBeforeNul(const uint8_t* field, size_t size) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

void takeNameReply(const uint8_t* payload, BoardRecord* board) {
    board->name = textBeforeNul(payload, kNameFieldBytes);
    board->nameRead = true;
}

void takeDomainReply(const uint8_t* payload, BoardRecord* board) {
    board->domain = textBeforeNul(payload, kDomainFieldBytes);
    board->domainRead = true;
}
