/*
 * Runs one board's configuration screen. Each pass reads the board's settings into configBlock,
 * draws them as seven numbered items and reads one typed line as the choice. Items 1, 2, 4 and 5
 * read a dotted address, item 3 flips DHCP, and items 6 and 7 read a word. Each edit builds a set
 * request through setRequestFor, sends it without reading any reply, then pauses before the next
 * pass queries the board again. End of input met by any read unwinds to configBoard's EndOfInput
 * exit.
 */
#include "classic/menu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "classic/board_list.h"
#include "classic/queries.h"
#include "classic/transport.h"
#include "common/text.h"
#include "settings/address.h"
#include "settings/setting.h"
#include "wire/datagram.h"

void clearScreen(FILE* out) {
    fprintf(out, "%c[H%c[J", 27, 27);
}

// Reads one character at a time and stops at the first newline or EOF, whichever comes first; a
// line already at its newline costs a single read.
int myflush(FILE* in) {
    for (;;) {
        const int c = getc(in);
        if (c == '\n') {
            return 0;
        }
        if (c == EOF) {
            return EOF;
        }
    }
}

namespace {

// Done lets configBoard's loop query and redraw; EndOfInput makes it return at once.
enum class ItemResult { Done, EndOfInput };

// One of the four address items: its prompt, the setting it sends and whether it prints the wait
// notice.
struct AddressItem {
    const char* prompt;
    SettingKey key;
    bool announceWait; // the IP address item tells the user to wait after its change
};

// A text a board sent, at most `maxLength` bytes, with control characters written as \xNN: a
// hostile name must not drive the user's terminal.
std::string visibleText(const std::string& text, size_t maxLength) {
    std::string shown;
    // The cut comes before escaping, so the limit counts the board's bytes, not the output: one
    // control byte becomes four shown characters.
    kit::appendVisible(shown, text.data(), std::min(text.size(), maxLength));
    return shown;
}

// The request is signed into configPacket for slot `index`, so configPacket no longer holds the
// last reply once this returns.
void sendSetting(FILE* out, int index, const NetAddress* addr, SettingKey key,
                 const std::string& value) {
    const SetRequest request = setRequestFor(key, value);
    sendReqPacket(out, index, request.type, request.payload.data(),
                  static_cast<unsigned>(request.length), addr);
}

void drawBoardScreen(FILE* out, int index) {
    // Draws whatever the last query left; after a failed getConfigBlock these are the values of
    // the board queried before.
    const BoardRecord& cb = configBlock;
    // The screen shows a name or domain as far as a board can hold one, whatever it replied.
    const std::string name = visibleText(cb.name, kNameMaxBytes);
    const std::string domain = visibleText(cb.domain, kDomainMaxBytes);
    // The title is 1-based: slot 0 prints as Board #1.
    fprintf(out, "\n\n\tBoard #%d, '%s' Info:", index + 1, name.c_str());
    fprintf(out, "\n\t=========================");
    fprintf(out, "\n\n\t\t[1] - IP Address: %s", dottedIpv4(cb.ip).c_str());
    fprintf(out, "\n\n\t\t[2] - Netmask: %s", dottedIpv4(cb.netmask).c_str());
    fprintf(out, "\n\n\t\t[3] - DHCP: %s", cb.dhcp != 0 ? "On" : "Off");
    fprintf(out, "\n\n\t\t[4] - Gateway: %s", dottedIpv4(cb.gateway).c_str());
    fprintf(out, "\n\n\t\t[5] - DNS: %s", dottedIpv4(cb.dns).c_str());
    fprintf(out, "\n\n\t\t[6] - Board Name: %s", name.c_str());
    fprintf(out, "\n\n\t\t[7] - Domain Name: %s", domain.c_str());
    fprintf(out, "\n\nType selection (1-7) to Edit, or B to go Back. ->");
}

ItemResult editAddress(FILE* in, FILE* out, int index, const NetAddress* addr,
                       const AddressItem& what) {
    fprintf(out, "%s", what.prompt);
    fflush(out);
    // Each part is held in 16 bits; typedAddressAccepted either turns the four into the bytes of
    // `address` or refuses them.
    uint16_t tempIP[4] = {0, 0, 0, 0};
    // The dots must follow the numbers directly; blanks before a number are skipped.
    const int ret = readTypedAddress(in, tempIP);
    // The rest of the line is dropped even after a good read, so trailing text never becomes the
    // next menu choice; a read that returned EOF skips that drop.
    if (ret == EOF || myflush(in) == EOF) {
        return ItemResult::EndOfInput;
    }
    clearScreen(out);
    uint8_t address[4];
    // Any read result but 4, such as for '10.0.7', is refused like a bad part, and nothing is
    // sent.
    if (ret != 4 || !typedAddressAccepted(tempIP, address)) {
        fprintf(out, "\nInvalid IP address entered.");
        return ItemResult::Done;
    }
    // The four address bytes go as a 4-byte string, in the order they were typed.
    sendSetting(out, index, addr, what.key, std::string(reinterpret_cast<char*>(address), 4));
    // The board gets time to apply the change; no reply is read.
    fflush(out);
    sleepSeconds(2);
    if (what.announceWait) {
        fprintf(out, "\nPlease wait...");
        fflush(out);
    }
    return ItemResult::Done;
}

// No line is read here. Any nonzero DHCP value the board reported shows as On and flips to 0; the
// flipped value is sent as one byte, 0 or 1.
void toggleDhcp(FILE* out, int index, const NetAddress* addr) {
    clearScreen(out);
    configBlock.dhcp = configBlock.dhcp == 0 ? 1 : 0;
    fprintf(out, "\nToggled DHCP %s.", configBlock.dhcp == 1 ? "On" : "Off");
    sendSetting(out, index, addr, SettingKey::Dhcp,
                std::string(1, static_cast<char>(configBlock.dhcp)));
    fflush(out);
    sleepSeconds(2);
}

ItemResult editText(FILE* in, FILE* out, int index, const NetAddress* addr, const char* prompt,
                    SettingKey key) {
    fprintf(out, "%s", prompt);
    fflush(out);
    std::string word;
    const int ret = readTypedWord(in, key, word);
    if (ret == EOF || myflush(in) == EOF) {
        return ItemResult::EndOfInput;
    }
    clearScreen(out);
    // Any result but 1 sends nothing and returns to the menu.
    if (ret != 1) {
        return ItemResult::Done;
    }
    sendSetting(out, index, addr, key, word);
    fflush(out);
    // One second after a text change, against two after an address or DHCP change.
    sleepSeconds(1);
    return ItemResult::Done;
}

ItemResult runItem(FILE* in, FILE* out, int index, const NetAddress* addr, char sel) {
    switch (sel) {
    case '1':
        return editAddress(in, out, index, addr,
                           {"\nEnter new IP address->", SettingKey::Ip, true});
    case '2':
        return editAddress(in, out, index, addr,
                           {"\nEnter new Netmask->", SettingKey::Netmask, false});
    case '3':
        toggleDhcp(out, index, addr);
        return ItemResult::Done;
    case '4':
        return editAddress(in, out, index, addr,
                           {"\nEnter new gateway/router address->", SettingKey::Gateway, false});
    case '5':
        return editAddress(in, out, index, addr,
                           {"\nEnter new DNS address->", SettingKey::Dns, false});
    case '6':
        return editText(in, out, index, addr, "\nEnter new Name->", SettingKey::Name);
    case '7':
        return editText(in, out, index, addr, "\nEnter new Domain->", SettingKey::Domain);
    default:
        // Any other character, the newline of an empty line included, only clears the screen
        // before the redraw.
        clearScreen(out);
        return ItemResult::Done;
    }
}

} // namespace

// The board is queried again on every pass, so after an edit the screen shows what the board
// reports, not what was typed.
MenuExit configBoard(FILE* in, FILE* out, int index, const NetAddress* addr) {
    clearScreen(out);
    for (;;) {
        if (getConfigBlock(out, index, addr) < 0) {
            fprintf(out, "\nError communicating with Board #%d !", index + 1);
        }
        drawBoardScreen(out, index);
        fflush(out);
        // Only the first character of the line is the choice; the rest is dropped below.
        const int c = getc(in);
        if (c == EOF) {
            return MenuExit::EndOfInput;
        }
        const char sel = static_cast<char>(c);
        // An empty line is a choice of its own (it redraws the menu); the newline is already
        // read, so there is no rest of the line to discard.
        if (sel != '\n' && myflush(in) == EOF) {
            return MenuExit::EndOfInput;
        }
        // Checked before runItem, so q and Q leave this board's screen just as b and B do.
        if (sel == 'b' || sel == 'B' || sel == 'q' || sel == 'Q') {
            return MenuExit::Back;
        }
        if (runItem(in, out, index, addr, sel) == ItemResult::EndOfInput) {
            return MenuExit::EndOfInput;
        }
    }
}
