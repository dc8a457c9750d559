#include "loopback_only.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxInterfaces = 64;

struct InterfaceNames {
    char names[kMaxInterfaces][IFNAMSIZ];
    int count = 0;
};

// The namespace's own interfaces from /proc/self/net/dev (/sys/class/net may show another
// namespace's): two header lines, then one line per interface, "name: counters...". False when
// the file cannot be read or lists more interfaces than fit.
bool readInterfaceNames(InterfaceNames* found) {
    FILE* dev = std::fopen("/proc/self/net/dev", "r");
    if (dev == nullptr)
        return false;
    char line[512];
    int lineNumber = 0;
    bool complete = true;
    while (std::fgets(line, sizeof line, dev) != nullptr) {
        if (++lineNumber <= 2)
            continue;
        if (found->count == kMaxInterfaces) {
            complete = false;
            break;
        }
        const char* name = line + std::strspn(line, " \t");
        const size_t nameLength = std::strcspn(name, ":");
        if (nameLength == 0 || nameLength >= IFNAMSIZ) {
            complete = false;
            break;
        }
        std::memcpy(found->names[found->count], name, nameLength);
        found->names[found->count][nameLength] = '\0';
        ++found->count;
    }
    std::fclose(dev);
    return complete;
}

bool isTestLinkName(const char* name) {
    return std::strncmp(name, kTestLinkPrefix, std::strlen(kTestLinkPrefix)) == 0;
}

// Asks the interface's driver for its name: only a veth link counts.
bool isVethLink(const char* name) {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name);
    request.ifr_data = reinterpret_cast<char*>(&info);
    const bool veth = ioctl(sock, SIOCETHTOOL, &request) == 0 &&
                      std::strncmp(info.driver, "veth", sizeof info.driver) == 0;
    close(sock);
    return veth;
}

// The link text of a network namespace handle ("net:[4026532238]"); empty when unreadable.
std::string namespaceOf(const std::string& handle) {
    char link[128] = {};
    if (readlink(handle.c_str(), link, sizeof link - 1) <= 0)
        return "";
    return link;
}

// Not the network namespace the machine started with. Recent kernels give that one a fixed
// number; process 1 normally sits in it. Where process 1 cannot be looked at, the private
// namespace that scripts/netns-run made (it checks that the namespace is a new one) vouches for
// itself and for the child namespaces its tests make, whose processes it starts.
bool outsideTheMachinesNamespace() {
    const std::string self = namespaceOf("/proc/self/ns/net");
    if (self.empty() || self == "net:[4026531833]")
        return false;
    const std::string first = namespaceOf("/proc/1/ns/net");
    if (!first.empty())
        return self != first;
    const char* made = std::getenv("BOARDSCOUT_NETNS");
    if (made == nullptr || *made == '\0')
        return false;
    const std::string parent = namespaceOf("/proc/" + std::to_string(getppid()) + "/ns/net");
    return self == made || parent == made;
}

} // namespace

bool onlyLoopbackInterfaces() {
    InterfaceNames found;
    return readInterfaceNames(&found) && found.count == 1 && std::strcmp(found.names[0], "lo") == 0;
}

bool onlyLoopbackAndTestLinks() {
    InterfaceNames found;
    if (!readInterfaceNames(&found))
        return false;
    bool loopback = false;
    int links = 0;
    for (int i = 0; i < found.count; ++i) {
        if (std::strcmp(found.names[i], "lo") == 0) {
            loopback = true;
        } else if (isTestLinkName(found.names[i]) && isVethLink(found.names[i])) {
            ++links;
        } else {
            return false;
        }
    }
    if (!loopback)
        return false;
    return links == 0 || outsideTheMachinesNamespace();
}
