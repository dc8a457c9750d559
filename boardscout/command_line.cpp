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

// A decimal number of seconds from `low` to `high`: digits, then at most one point with digits
// after it; no sign, exponent or blank.
bool readSeconds(const char* text, double low, double high, double* seconds) {
    if (text == nullptr)
        return false;
    const char* p = text;
    double value = 0;
    size_t digits = 0, fraction = 0;
    for (; *p >= '0' && *p <= '9' && digits < 12; ++p, ++digits)
        value = value * 10 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9' && fraction < 9; ++p, ++fraction, scale /= 10)
            value += (*p - '0') * scale;
        if (fraction == 0)
            return false;
    }
    // A hair below the lowest, so that 0.1 summed up as 0.0999... is still taken.
    if (digits == 0 || *p != '\0' || value < low - 1e-9 || value > high)
        return false;
    *seconds = value;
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
                 "boardscout -watch [-interval S] [-missed K] [-json] [-prom FILE] [-mac MAC]\n"
                 "                  [-if INTERFACE] [-rate R] [-retries N]\n"
                 "reads the whole fleet every S seconds (default 10) and prints what changed:\n"
                 "+ appeared, ~ changed, - disappeared (no answer for K rounds, default 3),\n"
                 "! new finding, = finding resolved; -json prints JSON Lines. Ctrl-C ends it.\n"
                 "-prom FILE, with -all, -check or -watch, keeps the fleet's metrics in FILE for\n"
                 "the node exporter's textfile collector, replaced whole after each round.\n"
                 "\n"
                 "boardscout -mac MAC -set KEY=VALUE... [-dry-run] [-if I] [-rate R] [-retries N]\n"
                 "boardscout -apply FILE [-dry-run] [-if INTERFACE] [-rate R] [-retries N]\n"
                 "changes settings and reads each board back until it reports them: -set for\n"
                 "one board (keys ip, netmask, gateway, dns, dhcp=on|off, name, domain; -set may\n"
                 "be repeated), -apply for the boards of a CSV file in the columns of -all -csv\n"
                 "(- for standard input; an empty cell leaves a setting as it is). -dry-run\n"
                 "sends no change and shows what would change. Exit status 4: a board is\n"
                 "missing, could not be read or did not take a value.\n"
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
    for (const char* option :
         {"-all", "-csv", "-json", "-rate", "-retries", "-watch", "-interval", "-missed", "-prom"})
        if (std::strcmp(text, option) == 0)
            return true;
    return false;
}

bool wantsFleetDocument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-csv") == 0 || std::strcmp(argv[i], "-json") == 0 ||
            std::strcmp(argv[i], "-watch") == 0)
            return true;
    return false;
}

bool readFleetOptions(int argc, char** argv, FleetOptions* options, char* problem,
                      size_t problemSize) {
    *options = FleetOptions{};
    bool csv = false, json = false, tuned = false, changing = false, pacedRounds = false;
    bool ipListing = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "-all") == 0) {
            options->all = true;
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
        } else if (std::strcmp(arg, "-ip") == 0) {
            ipListing = true;
        } else if (std::strcmp(arg, "-watch") == 0) {
            options->watch = true;
        } else if (std::strcmp(arg, "-interval") == 0) {
            pacedRounds = true;
            if (!readSeconds(value, kShortestWatchInterval, kLongestWatchInterval,
                             &options->intervalSeconds)) {
                snprintf(problem, problemSize, "-interval needs a number of seconds, 0.1 to %.0f",
                         kLongestWatchInterval);
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "-missed") == 0) {
            pacedRounds = true;
            if (!readNumber(value, 1, kMaxMissedRounds, &options->missedLimit)) {
                snprintf(problem, problemSize, "-missed needs a number of rounds, 1 to %d",
                         kMaxMissedRounds);
                return false;
            }
            ++i;
        } else if (std::strcmp(arg, "-prom") == 0) {
            if (value == nullptr || *value == '\0' || isOption(value)) {
                snprintf(problem, problemSize, "-prom needs the name of the metrics file");
                return false;
            }
            options->promPath = value;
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
    if (options->watch && (options->all || changing || ipListing)) {
        snprintf(problem, problemSize, "-watch does not go with -all, -ip, -set or -apply");
        return false;
    }
    if (csv && options->watch) {
        snprintf(problem, problemSize, "-watch prints text or, with -json, JSON Lines; not CSV");
        return false;
    }
    if ((csv || json) && !options->all && !options->watch) {
        snprintf(problem, problemSize, "-csv goes with -all, -json with -all or -watch");
        return false;
    }
    if (tuned && !options->all && !options->watch && !changing) {
        snprintf(problem, problemSize, "-rate and -retries go with -all, -watch, -set or -apply");
        return false;
    }
    if (pacedRounds && !options->watch) {
        snprintf(problem, problemSize, "-interval and -missed go with -watch");
        return false;
    }
    if (options->promPath != nullptr && !options->all && !options->watch) {
        snprintf(problem, problemSize, "-prom goes with -all, -check or -watch");
        return false;
    }
    options->format = csv ? FleetFormat::Csv : json ? FleetFormat::Json : FleetFormat::Text;
    return true;
}

bool isChangeOption(const char* text) {
    for (const char* option : {"-set", "-dry-run", "-apply"})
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
        } else if (std::strcmp(arg, "-mac") == 0) {
            ++macs;
        } else if (std::strcmp(arg, "-all") == 0 || std::strcmp(arg, "-ip") == 0) {
            listing = true;
        }
    }
    if (set && options->applyPath != nullptr) {
        problem = "-set and -apply exclude each other";
        return false;
    }
    if (!set && options->applyPath == nullptr) {
        if (options->dryRun) {
            problem = "-dry-run goes with -set or -apply";
            return false;
        }
        return true;
    }
    if (listing) {
        problem = "-set and -apply do not go with -all or -ip";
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
