#include "command_line.h"

#include <cstring>
#include <string>

#include "classic/discovery.h"
#include "settings/mac_argument.h"

uint8_t mac_addr[kMacBytes];
const char* interfaceArgument = nullptr;

namespace boardscout {

namespace {

// A whole decimal number from `low` to `high`, nothing else.
bool readNumber(const char* text, int low, int high, int* value) {
    if (text == nullptr || *text == '\0')
        return false;
    long long number = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || number > high)
            return false;
        number = number * 10 + (*p - '0');
    }
    if (number < low || number > high)
        return false;
    *value = static_cast<int>(number);
    return true;
}

} // namespace

void printHelp(FILE* out) {
    fprintf(out, "Usage: boardscout [-ip | -mac MAC] [-if INTERFACE]\n"
                 "\n"
                 "Finds the Zorvel boards on the local network by UDP broadcast to port 9999,\n"
                 "lists them by MAC address and lets you read and change a board's network\n"
                 "settings. -ip prints the IP address of every board; -mac prints that of the\n"
                 "board with this MAC address (0090c2010b0c, 00:90:c2:01:0b:0c or\n"
                 "00-90-c2-01-0b-0c). -if sends and receives through one network interface,\n"
                 "given by its name or IPv4 address; -if list shows the interfaces to choose.\n"
                 "\n"
                 "boardscout -all [-csv|-json] [-mac MAC] [-if INTERFACE] [-rate R] [-retries N]\n"
                 "lists every board's whole configuration, sorted by MAC address: a table, or\n"
                 "CSV with -csv, JSON with -json; with -mac only that board. Requests go out at\n"
                 "most R a second (default 200), and each is sent again up to N times (default\n"
                 "4) until its board answers. Exit status 4: a board did not answer every query.\n"
                 "\n"
                 "boardscout -check [-csv|-json] [-mac MAC] [-if I] [-rate R] [-retries N]\n"
                 "reads the fleet as -all does and reports duplicate IP addresses, MAC\n"
                 "addresses and names, unusable addresses and netmasks, and gateways outside\n"
                 "the subnet, each naming every board involved. Exit status 5: an error found.\n"
                 "\n"
                 "boardscout -mac MAC -set KEY=VALUE... [-dry-run] [-force] [-if I] [-rate R]\n"
                 "           [-retries N]\n"
                 "boardscout -apply FILE [-dry-run] [-force] [-if I] [-rate R] [-retries N]\n"
                 "changes settings and reads each board back until it reports them: -set for\n"
                 "one board (keys ip, netmask, gateway, dns, dhcp=on|off, name, domain; -set may\n"
                 "be repeated), -apply for the boards of a CSV file in the columns of -all -csv\n"
                 "(- for standard input; an empty cell leaves a setting as it is). -dry-run\n"
                 "sends no change and shows what would change. Exit status 4: a board is\n"
                 "missing, could not be read or did not take a value. A change that would\n"
                 "add an error of -check is refused before anything is sent (exit status 5),\n"
                 "as is a change to a MAC address two devices answer for; -force sends\n"
                 "anyway. Ctrl-C names every setting sent and not verified (exit status 130).\n"
                 "\n"
                 "See the manual page: man boardscout\n");
}

bool isOption(const char* text) {
    return strcmp(text, "-ip") == 0 || strcmp(text, "-mac") == 0 || strcmp(text, "-if") == 0 ||
           isFleetOption(text) || isChangeOption(text);
}

bool readCommandLine(int argc, char** argv, char* problem, size_t problemSize) {
    problem[0] = '\0';
    interfaceArgument = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-ip") == 0) {
            list_ips = 1;
        }
        if (strcmp(argv[i], "-mac") == 0) {
            list_ipbymac = 1;
            // The address is still compared with the options in its own turn.
            if (i + 1 >= argc || isOption(argv[i + 1])) {
                snprintf(problem, problemSize, "-mac needs a MAC address, such as 0090c2010b0c");
                return false;
            }
            if (!readMacArgument(argv[i + 1], mac_addr, problem, problemSize)) {
                return false;
            }
        }
        if (strcmp(argv[i], "-if") == 0) {
            if (i + 1 >= argc || isOption(argv[i + 1])) {
                snprintf(problem, problemSize,
                         "-if needs an interface name or IPv4 address; -if list shows them");
                return false;
            }
            interfaceArgument = argv[i + 1];
        }
    }
    return true;
}

bool isFleetOption(const char* text) {
    for (const char* option : {"-all", "-check", "-csv", "-json", "-rate", "-retries"})
        if (std::strcmp(text, option) == 0)
            return true;
    return false;
}

bool wantsFleetDocument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-csv") == 0 || std::strcmp(argv[i], "-json") == 0)
            return true;
    return false;
}

bool readFleetOptions(int argc, char** argv, FleetOptions* options, char* problem,
                      size_t problemSize) {
    *options = FleetOptions{};
    bool csv = false, json = false, tuned = false, changing = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "-all") == 0) {
            options->all = true;
        } else if (std::strcmp(arg, "-check") == 0) {
            options->check = true;
        } else if (std::strcmp(arg, "-csv") == 0) {
            csv = true;
        } else if (std::strcmp(arg, "-json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "-set") == 0 || std::strcmp(arg, "-apply") == 0) {
            changing = true;
        } else if (std::strcmp(arg, "-rate") == 0) {
            tuned = true;
            if (!readNumber(value, 1, kMaxRate, &options->rate)) {
                snprintf(problem, problemSize, "-rate needs a number of requests a second, 1 to %d",
                         kMaxRate);
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "-retries") == 0) {
            tuned = true;
            if (!readNumber(value, 0, kMaxRetries, &options->retries)) {
                snprintf(problem, problemSize, "-retries needs a number, 0 to %d", kMaxRetries);
                return false;
            }
            ++i;
        }
    }
    if (csv && json) {
        snprintf(problem, problemSize, "-csv and -json exclude each other");
        return false;
    }
    if (options->all && options->check) {
        snprintf(problem, problemSize, "-all and -check exclude each other");
        return false;
    }
    if ((csv || json) && !options->all && !options->check) {
        snprintf(problem, problemSize, "-csv and -json go with -all or -check");
        return false;
    }
    if (tuned && !options->all && !options->check && !changing) {
        snprintf(problem, problemSize, "-rate and -retries go with -all, -check, -set or -apply");
        return false;
    }
    options->format = csv ? FleetFormat::Csv : json ? FleetFormat::Json : FleetFormat::Text;
    return true;
}

bool isChangeOption(const char* text) {
    for (const char* option : {"-set", "-dry-run", "-apply", "-force"})
        if (std::strcmp(text, option) == 0)
            return true;
    return false;
}

bool readChangeOptions(int argc, char** argv, ChangeOptions* options, std::string& problem) {
    *options = ChangeOptions{};
    bool set = false, listing = false;
    int macs = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "-set") == 0) {
            if (value == nullptr || isOption(value)) {
                problem = "-set needs KEY=VALUE, such as ip=10.0.0.7";
                return false;
            }
            if (!parseSetArgument(value, options->wanted, problem))
                return false;
            set = true;
            ++i;
        } else if (std::strcmp(arg, "-apply") == 0) {
            if (value == nullptr || isOption(value)) {
                problem = "-apply needs a file name, or - for standard input";
                return false;
            }
            if (options->applyPath != nullptr) {
                problem = "-apply takes one file";
                return false;
            }
            options->applyPath = value;
            ++i;
        } else if (std::strcmp(arg, "-dry-run") == 0) {
            options->dryRun = true;
        } else if (std::strcmp(arg, "-force") == 0) {
            options->force = true;
        } else if (std::strcmp(arg, "-mac") == 0) {
            ++macs;
        } else if (std::strcmp(arg, "-all") == 0 || std::strcmp(arg, "-ip") == 0 ||
                   std::strcmp(arg, "-check") == 0) {
            listing = true;
        }
    }
    if (set && options->applyPath != nullptr) {
        problem = "-set and -apply exclude each other";
        return false;
    }
    if (!set && options->applyPath == nullptr) {
        if (options->dryRun || options->force) {
            problem = options->dryRun ? "-dry-run goes with -set or -apply"
                                      : "-force goes with -set or -apply";
            return false;
        }
        return true;
    }
    if (listing) {
        problem = "-set and -apply do not go with -all, -check or -ip";
        return false;
    }
    if (set && macs != 1) {
        problem = "-set needs exactly one -mac: the board to change";
        return false;
    }
    if (!set && macs > 0) {
        problem = "-apply takes the boards from its file, not from -mac";
        return false;
    }
    options->source = set ? ChangeSource::Set : ChangeSource::Apply;
    if (!set)
        options->applyLabel = applyFileLabel(options->applyPath);
    return true;
}

} // namespace boardscout
