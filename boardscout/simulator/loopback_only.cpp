#include "loopback_only.h"

#include <cstdio>
#include <cstring>

bool onlyLoopbackInterfaces() {
    // /proc/self/net/dev shows the namespace's own interfaces: two header lines, then one line
    // per interface, "name: counters...".
    FILE* dev = std::fopen("/proc/self/net/dev", "r");
    if (dev == nullptr)
        return false;
    char line[512];
    int lineNumber = 0, interfaces = 0;
    bool onlyLo = true;
    while (std::fgets(line, sizeof line, dev) != nullptr) {
        if (++lineNumber <= 2)
            continue;
        const char* name = line + std::strspn(line, " \t");
        const size_t nameLength = std::strcspn(name, ":");
        ++interfaces;
        if (nameLength != 2 || std::strncmp(name, "lo", 2) != 0)
            onlyLo = false;
    }
    std::fclose(dev);
    return onlyLo && interfaces == 1;
}
