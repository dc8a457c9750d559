/*
 * Gives each board setting a key, a comparison, table text and a JSON member, chosen per field.
 * IP, netmask, gateway and DNS are found through settingAddress, name and domain through the
 * record's strings, and DHCP and security are handled directly. Every output first checks the
 * field's read flag, so an unanswered query shows as ? or null rather than stale bytes.
 */
#include "fleet/board_fields.h"

#include <cstdio>
#include <cstring>

#include "common/json_text.h"
#include "common/text.h"

namespace boardscout {

namespace {

// The fields before Security are the settings, in the order of their keys.
constexpr bool sameOrder(BoardField field, SettingKey key) {
    // Holding the enums in the same order lets addressOf cast a BoardField straight to a
    // SettingKey. The static_assert checks the fields for which this is relied on.
    return static_cast<int>(field) == static_cast<int>(key);
}
static_assert(sameOrder(BoardField::Ip, SettingKey::Ip) &&
              sameOrder(BoardField::Netmask, SettingKey::Netmask) &&
              sameOrder(BoardField::Gateway, SettingKey::Gateway) &&
              sameOrder(BoardField::Dns, SettingKey::Dns) &&
              sameOrder(BoardField::Domain, SettingKey::Domain));

const uint8_t* addressOf(const BoardRecord& board, BoardField field) {
    // Security is never converted to a SettingKey, because it has no counterpart there.
    return field == BoardField::Security ? nullptr
                                         : settingAddress(board, static_cast<SettingKey>(field));
}

const std::string* textOf(const BoardRecord& board, BoardField field) {
    if (field == BoardField::Name)
        return &board.name;
    if (field == BoardField::Domain)
        return &board.domain;
    return nullptr;
}

} // namespace

const char* boardFieldKey(BoardField field) {
    switch (field) {
    case BoardField::Ip:
        return "ip";
    case BoardField::Netmask:
        return "netmask";
    case BoardField::Dhcp:
        return "dhcp";
    case BoardField::Gateway:
        return "gateway";
    case BoardField::Dns:
        return "dns";
    case BoardField::Name:
        return "name";
    case BoardField::Domain:
        return "domain";
    case BoardField::Security:
        return "security";
    }
    // Reached only for a value outside the enum. The caller then gets a placeholder key instead of
    // null.
    return "?";
}

bool boardFieldRead(const BoardRecord& board, BoardField field) {
    if (field == BoardField::Name)
        return board.nameRead;
    if (field == BoardField::Domain)
        return board.domainRead;
    // DHCP and security count as read with the addresses, because both come in the address reply
    // (bytes 8 and 17).
    return board.addressesRead;
}

bool sameBoardField(const BoardRecord& a, const BoardRecord& b, BoardField field) {
    if (const uint8_t* address = addressOf(a, field))
        return std::memcmp(address, addressOf(b, field), 4) == 0;
    if (const std::string* text = textOf(a, field))
        return *text == *textOf(b, field);
    if (field == BoardField::Dhcp)
        return (a.dhcp != 0) == (b.dhcp != 0);
    return a.security == b.security;
}

std::string boardFieldText(const BoardRecord& board, BoardField field) {
    // The read check comes first, so a record that was never answered shows ? even though its
    // fields hold default values.
    if (!boardFieldRead(board, field))
        return "?";
    if (const uint8_t* address = addressOf(board, field))
        return dottedIpv4(address);
    if (const std::string* text = textOf(board, field))
        return kit::visible(*text);
    if (field == BoardField::Dhcp)
        return dhcpWord(board.dhcp);
    return std::to_string(board.security);
}

void appendBoardFieldJson(std::string& out, const char* key, const BoardRecord& board,
                          BoardField field) {
    out += '"';
    out += key;
    out += "\": ";
    if (!boardFieldRead(board, field)) {
        out += "null";
    } else if (const uint8_t* address = addressOf(board, field)) {
        kit::appendJsonString(out, dottedIpv4(address));
    } else if (const std::string* text = textOf(board, field)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text->data());
        kit::appendJsonString(out, bytes, text->size());
        // Invalid UTF-8 adds a second member after the first. The output is then two
        // comma-separated members, "name": "…", "name_hex": "…", and the hex gives the exact bytes
        // back.
        if (!kit::isValidUtf8(bytes, text->size())) {
            out += ", \"";
            out += key;
            out += "_hex\": \"";
            kit::appendHex(out, bytes, text->size());
            out += '"';
        }
    } else if (field == BoardField::Dhcp) {
        out += board.dhcp != 0 ? "true" : "false";
    } else {
        out += std::to_string(board.security);
    }
}

} // namespace boardscout
