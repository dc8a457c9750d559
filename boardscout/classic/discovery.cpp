#include "classic/discovery.h"

#include <cstring>
#include <string>

#include "classic/transport.h"
#include "common/text.h"

uint8_t boardList[kMaxBoards][kMacBytes];
int8_t numBoardsDiscovered = 0;
bool moreBoardsWaiting = false;
int list_ips = 0;
int list_ipbymac = 0;

namespace {

bool quiet() {
    return list_ips != 0 || list_ipbymac != 0;
}

} // namespace

void discoverBoards(FILE* out, const NetAddress* addr) {
    // Answers to earlier requests would otherwise take slots or attempts of this scan.
    discardWaitingDatagrams();
    // Only signature and type: no target board and no digest in a discovery request.
    configPacket.type = DISCOVMAC_PKT;
    putSignature(&configPacket);
    if (netSendTo(sockfd, &configPacket, sizeof configPacket, *addr) < 0 && !quiet())
        fprintf(out, "\nsendto() error: %s", netLastErrorText());

    // Let the answers gather in the socket's queue.
    sleepSeconds(1);
    if (!quiet())
        fprintf(out, "\nDiscover packet sent...waiting for responses.");

    numBoardsDiscovered = 0;
    moreBoardsWaiting = false;
    for (int attempt = 0; attempt < kMaxBoards; ++attempt) {
        NetAddress from{};
        NetReceiveFailure failure{};
        const int received = receiveIntoConfigPacket(&from, &failure);
        if (received < 0) {
            if (failure == NetReceiveFailure::TimedOut) {
                // A second of silence: every board has answered.
                if (!quiet())
                    fprintf(out, "\nFinished Scanning.");
                return;
            }
            if (!quiet())
                fprintf(out, "\nReceive Error: %s", netLastErrorText());
        } else if (configPacket.type == MAC_PKT && from.port == CONFIG_PORT) {
            std::memcpy(boardList[numBoardsDiscovered], configPacket.mac_addr, kMacBytes);
            ++numBoardsDiscovered;
        } else if (!quiet()) {
            // '0' plus the type, shown visibly when that is a control character (type 0xEB: ESC).
            const char typeCharacter = static_cast<char>('0' + configPacket.type);
            std::string shown;
            kit::appendVisible(shown, &typeCharacter, 1);
            fprintf(out, "\nUnexpected packet type:%s", shown.c_str());
        }
        fflush(out);
    }
    // The attempts ran out; what still waits is left for the next request to drop.
    moreBoardsWaiting = netDatagramWaiting(sockfd);
}

bool MAC_match(int index, const uint8_t* mac) {
    return std::memcmp(boardList[index], mac, kMacBytes) == 0;
}
