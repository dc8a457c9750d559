/*
 * Turns boardscout's command-line words into an Options record and a list of problem messages.
 * readCommandLine first scans for a mode that makes -mac strict. It then hands each word known to
 * findOption, with its value, to readOption, counting options and keeping the words no option
 * took. Value errors are held per group, and the combination checks run in a fixed order, so at
 * most one of these messages is reported. Only after they pass is the mode chosen, and
 * modeProblems may then add several messages about unknown words, repeats and options foreign to
 * the mode.
 */
#include "command_line.h"

#include <cstring>
#include <iterator>

#include "common/text.h"
#include "settings/mac_address.h"

namespace boardscout {

namespace {

// A whole decimal number from `low` to `high`, nothing else.
bool readNumber(const char* text, int low, int high, int* value) {
    // Null, as passed for a missing value, is refused, and so is empty text.
    if (text == nullptr || *text == '\0')
        return false;
    long long number = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Testing number > high before each digit keeps long digit strings from overflowing: the
        // number is at most high*10+9. With high 100, '1000' reads all four digits, since 100 is
        // not above 100, and then fails the range test as 1000.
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
    // At most 12 whole and 9 fraction digits are read; a further digit stays at p and is refused
    // by the *p != '\0' test. '1.' is refused for its empty fraction, and '.5' for having no whole
    // digits.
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

// Words are cut in messages after this many bytes.
constexpr size_t kShownWordBytes = 60;

// A word is cut at 60 bytes before escaping and marked with '...': a 61-byte word shows its first
// 60 bytes.
std::string shown(const char* word) {
    const std::string_view text(word);
    if (text.size() <= kShownWordBytes)
        return kit::visible(text);
    return kit::visible(text.substr(0, kShownWordBytes)) + "...";
}

// Where several values are bad, the message names the first bad -mac or -if value, else the first
// bad -rate or -retries value, else the first bad -set or -apply value.
enum ValueGroup { kBoardValues, kPaceValues, kChangeValues, kValueGroups };

// The state of one pass over the words. valueProblem holds the first message of each group, and
// count how often each kOptionTable entry appeared, by table index. The flags record what the
// checks after the pass need: tuned means -rate or -retries was seen.
struct Reading {
    Options* options = nullptr;
    std::string valueProblem[kValueGroups];
    size_t count[std::size(kOptionTable)] = {};
    std::vector<const char*> unread; // words no option took, in order
    bool csv = false, json = false, tuned = false, set = false;
    bool strictMac = false; // -all, -watch, -check, -set or -apply: strict -mac
};

// The first message of each group wins; later ones are dropped.
void noteValueProblem(Reading& r, ValueGroup group, std::string problem) {
    if (r.valueProblem[group].empty())
        r.valueProblem[group] = std::move(problem);
}

// Takes one option and its value (null when it takes none or its value is missing).
void readOption(Reading& r, const std::string_view name, const char* value) {
    // A name matched by no branch changes nothing here; the caller has already counted it.
    Options& o = *r.options;
    if (name == "-ip") {
        o.ip = true;
    } else if (name == "-mac") {
        o.macGiven = true;
        char problem[160];
        // Strictness is fixed for the run before any word is read, so a -mac placed before -all is
        // also read strictly.
        if (value == nullptr)
            noteValueProblem(r, kBoardValues, "-mac needs a MAC address, such as 0090c2010b0c");
        else if (!(r.strictMac ? readStrictMacArgument : readMacArgument)(value, o.mac, problem,
                                                                            sizeof problem))
            noteValueProblem(r, kBoardValues, problem);
    } else if (name == "-if") {
        // The value is kept as given; modeOf turns 'list' into its own mode.
        if (value == nullptr)
            noteValueProblem(r, kBoardValues,
                             "-if needs an interface name or IPv4 address; -if list shows them");
        else
            o.interfaceName = value;
    } else if (name == "-all") {
        o.fleet.all = true;
    } else if (name == "-check") {
        o.fleet.check = true;
    } else if (name == "-csv" || name == "-json") {
        (name == "-csv" ? r.csv : r.json) = true;
        // Either format, like -watch, sets o.document.
        o.document = true;
    } else if (name == "-rate") {
        r.tuned = true;
        // On a refused value readNumber leaves the field as it was, and the message stops the run.
        if (!readNumber(value, 1, kMaxRate, &o.fleet.rate))
            noteValueProblem(r, kPaceValues,
                             "-rate needs a number of requests a second, 1 to " +
                                 std::to_string(kMaxRate));
    } else if (name == "-retries") {
        r.tuned = true;
        // Zero is accepted here, unlike -rate, whose lowest value is 1.
        if (!readNumber(value, 0, kMaxRetries, &o.fleet.retries))
            noteValueProblem(r, kPaceValues,
                             "-retries needs a number, 0 to " + std::to_string(kMaxRetries));
    } else if (name == "-q") {
        o.fleet.quiet = true;
    } else if (name == "-set") {
        r.set = true;
        // Each -set value is parsed into o.changes.wanted.
        std::string problem;
        if (value == nullptr)
            noteValueProblem(r, kChangeValues, "-set needs KEY=VALUE, such as ip=10.0.0.7");
        else if (!parseSetArgument(value, o.changes.wanted, problem))
            noteValueProblem(r, kChangeValues, problem);
    } else if (name == "-apply") {
        // A second -apply is refused here as a value problem, which ends the reading before the
        // repeat check of modeProblems.
        if (value == nullptr)
            noteValueProblem(r, kChangeValues, "-apply needs a file name, or - for standard input");
        else if (o.changes.applyPath != nullptr)
            noteValueProblem(r, kChangeValues, "-apply takes one file");
        else
            o.changes.applyPath = value;
    } else if (name == "-dry-run") {
        o.changes.dryRun = true;
    } else if (name == "-force") {
        o.changes.force = true;
    } else if (name == "-watch") {
        o.fleet.watch = true;
        o.document = true;
    } else if (name == "-interval") {
        if (!readSeconds(value, kShortestWatchInterval, kLongestWatchInterval,
                         &o.fleet.intervalSeconds))
            noteValueProblem(r, kPaceValues, "-interval needs a number of seconds, 0.1 to 86400");
    } else if (name == "-missed") {
        if (!readNumber(value, 1, kMaxMissedRounds, &o.fleet.missedLimit))
            noteValueProblem(r, kPaceValues,
                             "-missed needs a number of rounds, 1 to " +
                                 std::to_string(kMaxMissedRounds));
    } else if (name == "-prom") {
        // Empty text is refused here, unlike -if, which keeps whatever value it is given.
        if (value == nullptr || *value == '\0')
            noteValueProblem(r, kPaceValues, "-prom needs the name of the metrics file");
        else
            o.fleet.promPath = value;
    }
}

// 0 for a name not in kOptionTable.
size_t given(const Reading& r, const char* name) {
    for (size_t k = 0; k < std::size(kOptionTable); ++k)
        if (std::strcmp(kOptionTable[k].name, name) == 0)
            return r.count[k];
    return 0;
}

// How -csv, -json, -rate and -retries go with the modes.
const char* fleetProblem(const Reading& r) {
    const bool changing = given(r, "-set") > 0 || given(r, "-apply") > 0;
    // The first check met is the only message: with -csv, -json, -all and -check given together,
    // only the -csv and -json message shows.
    if (r.csv && r.json)
        return "-csv and -json exclude each other";
    const bool watch = r.options->fleet.watch;
    const bool listing = r.options->fleet.all || r.options->fleet.check;
    if (r.options->fleet.all && r.options->fleet.check)
        return "-all and -check exclude each other";
    if (r.csv && watch)
        return "-watch prints text or, with -json, JSON Lines; not CSV";
    // A format needs a listing mode or -watch.
    if ((r.csv || r.json) && !listing && !watch)
        return "-csv goes with -all or -check, -json with -all, -check or -watch";
    if (r.tuned && !listing && !watch && !changing)
        return "-rate and -retries go with -all, -check, -watch, -set or -apply";
    return nullptr;
}

// How -set, -apply and -dry-run go with the other options.
const char* changeProblem(const Reading& r) {
    // Runs only when no earlier check failed. Without -set or -apply, -dry-run is named before
    // -force when both are given.
    const Options& o = *r.options;
    const bool apply = o.changes.applyPath != nullptr;
    if (r.set && apply)
        return "-set and -apply exclude each other";
    if (!r.set && !apply) {
        if (o.changes.dryRun)
            return "-dry-run goes with -set or -apply";
        return o.changes.force ? "-force goes with -set or -apply" : nullptr;
    }
    if (o.fleet.all || o.fleet.check || o.ip)
        return "-set and -apply do not go with -all, -check or -ip";
    const size_t macs = given(r, "-mac");
    if (r.set && macs != 1)
        return "-set needs exactly one -mac: the board to change";
    if (!r.set && macs > 0)
        return "-apply takes the boards from its file, not from -mac";
    return nullptr;
}

// Priority order: a change source, then -watch, -all, -check, -if list, -mac and -ip. So -mac with
// -all stays -all, and -if list wins over -mac and -ip only when no fleet or change mode is set.
Mode modeOf(const Options& o) {
    if (o.changes.source == ChangeSource::Set)
        return Mode::Set;
    if (o.changes.source == ChangeSource::Apply)
        return Mode::Apply;
    if (o.fleet.watch)
        return Mode::Watch;
    if (o.fleet.all)
        return Mode::All;
    if (o.fleet.check)
        return Mode::Check;
    if (o.interfaceName != nullptr && std::strcmp(o.interfaceName, "list") == 0)
        return Mode::InterfaceList;
    if (o.macGiven)
        return Mode::LookupMac;
    return o.ip ? Mode::ListIps : Mode::Interactive;
}

// Interactive falls out of the switch to the shared last return.
const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::All:
        return "-all";
    case Mode::Check:
        return "-check";
    case Mode::Watch:
        return "-watch";
    case Mode::Set:
        return "-set";
    case Mode::Apply:
        return "-apply";
    case Mode::InterfaceList:
        return "-if list";
    case Mode::ListIps:
        return "-ip";
    case Mode::LookupMac:
        return "-mac";
    case Mode::Interactive:
        break;
    }
    return "the board list";
}

// The words a mode refuses: unknown options, values without their option, options given twice
// where once is meant, and options of other modes.
void modeProblems(const Reading& r, std::vector<std::string>& problems) {
    const Mode mode = r.options->mode;
    // The three interactive-program modes skip the unknown-word and repeat checks; every mode
    // still gets the mode-bit check below.
    if (!ignoresUnknownWords(mode)) {
        for (const char* word : r.unread) {
            std::string text = "'";
            text += shown(word);
            text += '\'';
            // A lone '-' is not taken for an unknown option and falls to the later cases. With
            // '-apply a.csv b.csv', b.csv is left unread and reported as a second file.
            if (word[0] == '-' && word[1] != '\0')
                problems.push_back("unknown option " + text + "; boardscout --help lists them");
            else if (mode == Mode::Set && std::strchr(word, '=') != nullptr)
                problems.push_back(text + " has no -set before it: write -set before each "
                                          "KEY=VALUE");
            else if (mode == Mode::Apply)
                problems.push_back(text + " is a second file: -apply takes one file");
            else
                problems.push_back(text + " belongs to no option");
        }
        for (size_t k = 0; k < std::size(kOptionTable); ++k)
            if (r.count[k] > 1 && !kOptionTable[k].repeatable)
                problems.push_back(std::string(kOptionTable[k].name) + " is given " +
                                   std::to_string(r.count[k]) + " times; it is meant once");
    }
    // A bit clear in the option's modes mask marks an option foreign to the chosen mode.
    for (size_t k = 0; k < std::size(kOptionTable); ++k)
        if (r.count[k] > 0 && (kOptionTable[k].modes & modeBit(mode)) == 0)
            problems.push_back(std::string(kOptionTable[k].name) + " does not go with " +
                               modeName(mode));
}

// Whether the words name a mode that changes or lists boards. An option's name is never taken as
// another option's value, so any such word is that option.
bool namesStrictMacMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-all") == 0 || std::strcmp(argv[i], "-watch") == 0 ||
            std::strcmp(argv[i], "-check") == 0 || std::strcmp(argv[i], "-set") == 0 ||
            std::strcmp(argv[i], "-apply") == 0)
            return true;
    return false;
}

} // namespace

bool ignoresUnknownWords(Mode mode) {
    return mode == Mode::Interactive || mode == Mode::ListIps || mode == Mode::LookupMac;
}

// Linear search returning the first match; nullptr for any word that is not an option name, a
// value included.
const OptionRule* findOption(const char* word) {
    for (const OptionRule& rule : kOptionTable)
        if (std::strcmp(rule.name, word) == 0)
            return &rule;
    return nullptr;
}

// One fprintf with this text as its format and no arguments, so a '%' added to the text would be
// read as a conversion.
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
                 "                [-prom FILE] [-q]\n"
                 "lists every board's whole configuration, sorted by MAC address: a table, or\n"
                 "CSV with -csv, JSON with -json; with -mac only that board. Requests go out at\n"
                 "most R a second (default 200), and each is sent again up to N times (default\n"
                 "4) until its board answers. Exit status 4: a board did not answer every query.\n"
                 "On a terminal, standard error shows the boards found, read and changed as the\n"
                 "run goes (-all, -check, -set, -apply); -q leaves it out.\n"
                 "\n"
                 "boardscout -check [-csv|-json] [-mac MAC] [-if I] [-rate R] [-retries N]\n"
                 "                  [-prom FILE] [-q]\n"
                 "reads the fleet as -all does and reports duplicate IP addresses, MAC\n"
                 "addresses and names, unusable addresses and netmasks, and gateways outside\n"
                 "the subnet, each naming every board involved. Exit status 5: an error found.\n"
                 "\n"
                 "boardscout -mac MAC -set KEY=VALUE... [-dry-run] [-force] [-if I] [-rate R]\n"
                 "           [-retries N] [-q]\n"
                 "boardscout -apply FILE [-dry-run] [-force] [-if I] [-rate R] [-retries N] [-q]\n"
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
                 "boardscout -watch [-interval S] [-missed K] [-json] [-prom FILE] [-mac MAC]\n"
                 "                  [-if INTERFACE] [-rate R] [-retries N]\n"
                 "reads the whole fleet every S seconds (default 10) and prints what changed:\n"
                 "+ appeared, ~ changed, - disappeared (no answer for K rounds, default 3),\n"
                 "! new finding, = finding resolved; -json prints JSON Lines. Ctrl-C ends it.\n"
                 "-prom FILE, with -all, -check or -watch, keeps the fleet's metrics in FILE\n"
                 "for the node exporter's textfile collector, replaced whole after each round.\n"
                 "\n"
                 "See the manual page: man boardscout\n");
}

// Options and problems are reset first, so no result of an earlier call survives. Returns false
// with exactly one message when a value or combination check fails; otherwise problems holds what
// modeProblems found, possibly several messages, and the result is true only when there are none.
bool readCommandLine(int argc, char** argv, Options* options, std::vector<std::string>& problems) {
    *options = Options{};
    problems.clear();
    Reading r;
    r.options = options;
    r.strictMac = namesStrictMacMode(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const OptionRule* rule = findOption(argv[i]);
        if (rule == nullptr) {
            r.unread.push_back(argv[i]);
            continue;
        }
        // The pointer difference gives the rule's index in kOptionTable.
        ++r.count[rule - kOptionTable];
        // An option's name where its value should be: the value is missing.
        const char* value = nullptr;
        // With '-mac -all', -mac is left without its value and -all is then read as an option of
        // its own.
        if (rule->valueName != nullptr && i + 1 < argc && findOption(argv[i + 1]) == nullptr)
            value = argv[++i];
        readOption(r, rule->name, value);
    }
    const char* combination = nullptr;
    // Order: board values, then pace values, fleetProblem, change values and changeProblem; at
    // most one message is pushed. '-rate 0 -set x' reports only the rate message.
    if (!r.valueProblem[kBoardValues].empty())
        problems.push_back(r.valueProblem[kBoardValues]);
    else if (!r.valueProblem[kPaceValues].empty())
        problems.push_back(r.valueProblem[kPaceValues]);
    else if ((combination = fleetProblem(r)) != nullptr)
        problems.push_back(combination);
    else if (!r.valueProblem[kChangeValues].empty())
        problems.push_back(r.valueProblem[kChangeValues]);
    else if ((combination = changeProblem(r)) != nullptr)
        problems.push_back(combination);
    if (!problems.empty())
        return false;

    // The format is set only after every check passed, so -csv and -json together never reach
    // here.
    options->fleet.format = r.csv    ? FleetFormat::Csv
                            : r.json ? FleetFormat::Json
                                     : FleetFormat::Text;
    // modeOf reads the source, so it must be set before the mode is chosen; applyLabel is made
    // only for -apply.
    if (r.set || options->changes.applyPath != nullptr) {
        options->changes.source = r.set ? ChangeSource::Set : ChangeSource::Apply;
        if (!r.set)
            options->changes.applyLabel = applyFileLabel(options->changes.applyPath);
    }
    // modeProblems reads options->mode, so the mode must be set before it runs.
    options->mode = modeOf(*options);
    modeProblems(r, problems);
    return problems.empty();
}

} // namespace boardscout
