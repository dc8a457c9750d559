/*
 * Ties each SettingKey to its name, its BoardRecord field and its request types, and converts
 * values between typed text, stored bytes, set request payloads and shown text. A value stays one
 * string of raw bytes throughout: four for an address, one for DHCP, the text for a name or
 * domain. That same string goes from readSettingValue through settingRefusal to setRequestFor or
 * putSetting, and reportedSetting hands back the board's side in that form.
 */
#include "settings/setting.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "settings/address.h"

namespace {

// Kept in SettingKey's order, since keyIndex and settingNamed cast between a key and its position
// here.
constexpr const char* kSettingNames[kSettingKeys] = {"ip",  "netmask", "dhcp",  "gateway",
                                                     "dns", "name",    "domain"};

size_t keyIndex(SettingKey key) {
    return static_cast<size_t>(key);
}

// Reads four bytes from the data, so callers check the size first, as settingRefusal does.
const uint8_t* addressBytes(std::string_view value) {
    return reinterpret_cast<const uint8_t*>(value.data());
}

std::string addressValue(const uint8_t* address) {
    return std::string(reinterpret_cast<const char*>(address), 4);
}

// The record's field for an address key (const or not, as the record), or null.
template <typename Record>
auto addressField(Record& board, SettingKey key) -> decltype(&board.ip[0]) {
    // Dhcp, Name and Domain reach the default and get null.
    switch (key) {
    case SettingKey::Ip:
        return board.ip;
    case SettingKey::Netmask:
        return board.netmask;
    case SettingKey::Gateway:
        return board.gateway;
    case SettingKey::Dns:
        return board.dns;
    default:
        return nullptr;
    }
}

const char* textRefusal(SettingKey key, std::string_view text) {
    // Counts bytes, not characters, and checks length before control characters.
    if (key == SettingKey::Name && text.size() > kNameMaxBytes) {
        return "longer than 40 bytes";
    }
    if (key == SettingKey::Domain && text.size() > kDomainMaxBytes) {
        return "longer than 67 bytes";
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Catches NUL, tab and the other bytes below 0x20, and DEL; bytes from 0x80 up pass.
        if (byte < 0x20 || byte == 0x7F) {
            return "holds a control character";
        }
    }
    return nullptr;
}

} // namespace

const char* settingName(SettingKey key) {
    return kSettingNames[keyIndex(key)];
}

std::optional<SettingKey> settingNamed(std::string_view name) {
    for (size_t i = 0; i < kSettingKeys; ++i) {
        if (name == kSettingNames[i]) {
            return static_cast<SettingKey>(i);
        }
    }
    return std::nullopt;
}

bool isAddressSetting(SettingKey key) {
    return key == SettingKey::Ip || key == SettingKey::Netmask || key == SettingKey::Gateway ||
           key == SettingKey::Dns;
}

bool isTextSetting(SettingKey key) {
    return key == SettingKey::Name || key == SettingKey::Domain;
}

const char* readSettingValue(SettingKey key, std::string_view text, std::string& value) {
    if (isTextSetting(key)) {
        // Taken whole; the length and character limits are settingRefusal's.
        value.assign(text);
        return nullptr;
    }
    if (key == SettingKey::Dhcp) {
        if (text != "on" && text != "off") {
            return "DHCP is on or off";
        }
        // One byte, 1 for on and 0 for off, so the value's size is always 1.
        value.assign(1, text == "on" ? '\1' : '\0');
        return nullptr;
    }
    uint8_t address[4];
    // On refusal `address` is left as it was and never used.
    if (const char* problem = readStrictAddress(text, address)) {
        return problem;
    }
    value = addressValue(address);
    return nullptr;
}

const char* settingRefusal(SettingKey key, std::string_view value) {
    if (isTextSetting(key)) {
        return textRefusal(key, value);
    }
    // A value that is not four bytes long gets no refusal here.
    if (isAddressSetting(key) && value.size() == 4) {
        return addressSettingRefusal(addressBytes(value), key == SettingKey::Netmask);
    }
    return nullptr;
}

int readTypedWord(FILE* in, SettingKey key, std::string& word) {
    // 68 bytes hold "%67s" and its NUL; "%40s" fills at most 41.
    char typed[kDomainFieldBytes] = {};
    const int read = fscanf(in, key == SettingKey::Name ? "%40s" : "%67s", typed);
    if (read == 1) {
        size_t length = sizeof typed;
        // The length comes from trailing zeros rather than strlen, so a typed NUL inside the word
        // is kept. Typing "ab" leaves 66 zeros, which trim to a length of 2.
        while (length > 0 && typed[length - 1] == '\0') {
            --length;
        }
        word.assign(typed, length);
    }
    return read;
}

const uint8_t* settingAddress(const BoardRecord& board, SettingKey key) {
    return addressField(board, key);
}

uint8_t* settingAddress(BoardRecord& board, SettingKey key) {
    return addressField(board, key);
}

std::optional<std::string> reportedSetting(SettingKey key, const BoardRecord& board) {
    if (isTextSetting(key)) {
        if (key == SettingKey::Name) {
            // The name and domain each have their own flag. The addresses and DHCP share
            // addressesRead.
            return board.nameRead ? std::optional<std::string>(board.name) : std::nullopt;
        }
        return board.domainRead ? std::optional<std::string>(board.domain) : std::nullopt;
    }
    if (!board.addressesRead) {
        return std::nullopt;
    }
    if (key == SettingKey::Dhcp) {
        // Any nonzero report becomes 1, the same byte readSettingValue gives for on.
        return std::string(1, board.dhcp != 0 ? '\1' : '\0');
    }
    return addressValue(settingAddress(board, key));
}

void putSetting(SettingKey key, const std::string& value, BoardRecord& board) {
    if (key == SettingKey::Name) {
        board.name = value;
    } else if (key == SettingKey::Domain) {
        board.domain = value;
    } else if (key == SettingKey::Dhcp) {
        // An empty value counts as off.
        board.dhcp = !value.empty() && value[0] != 0 ? 1 : 0;
    } else if (value.size() == 4) {
        std::memcpy(settingAddress(board, key), value.data(), 4);
    }
}

const char* dhcpWord(uint8_t dhcp) {
    return dhcp != 0 ? "on" : "off";
}

std::string shownSetting(SettingKey key, const std::string& value) {
    if (key == SettingKey::Dhcp) {
        return dhcpWord(value.empty() ? 0 : static_cast<uint8_t>(value[0]));
    }
    if (isTextSetting(key)) {
        std::string quoted = "'";
        kit::appendVisible(quoted, value.data(), value.size());
        quoted += '\'';
        return quoted;
    }
    uint8_t address[4] = {};
    // A shorter value shows its missing parts as zero: the bytes 10, 1 show as 10.1.0.0.
    std::memcpy(address, value.data(), std::min<size_t>(value.size(), 4));
    return dottedIpv4(address);
}

SetRequest setRequestFor(SettingKey key, const std::string& value) {
    // In SettingKey's order, indexed by keyIndex.
    constexpr int8_t kRequestTypes[kSettingKeys] = {IP_SET_PKT,    NETMASK_SET_PKT, DHCP_SET_PKT,
                                                    GW_SET_PKT,    DNS_SET_PKT,     NAME_SET_PKT,
                                                    DOMAIN_SET_PKT};
    SetRequest request;
    request.type = kRequestTypes[keyIndex(key)];
    if (key == SettingKey::Dhcp) {
        request.payload[0] = !value.empty() && value[0] != 0 ? 1 : 0;
        request.length = 1;
    } else if (isTextSetting(key)) {
        // The text and its NUL; the field sizes bound it even if the checks were skipped.
        const size_t field = key == SettingKey::Name ? kNameFieldBytes : kDomainFieldBytes;
        // At most field - 1 bytes are copied into the zeroed payload, so a NUL always follows. A
        // 45-byte name sends its first 40 bytes.
        std::memcpy(request.payload.data(), value.data(), std::min(value.size(), field - 1));
        request.length = kPayloadBytes;
    } else {
        // Each part as a 16-bit value, least significant byte first: a, 0, b, 0, c, 0, d, 0.
        for (size_t i = 0; i < 4 && i < value.size(); ++i) {
            request.payload[2 * i] = static_cast<uint8_t>(value[i]);
        }
        request.length = 8;
    }
    return request;
}

int8_t readRequestFor(SettingKey key) {
    if (key == SettingKey::Name) {
        return NAME_GET_PKT;
    }
    // DHCP and the four addresses all come in the IP_INFO_GET reply.
    return key == SettingKey::Domain ? DOMAIN_GET_PKT : IP_INFO_GET_PKT;
}
