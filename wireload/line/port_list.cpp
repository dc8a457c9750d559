/*
 * Reads a production line's ports from "PORT:BAUD" text, given as one setting or as a ports file.
 * addPort keeps each port once and the list within kMostPorts. readPortsFile reads the file a line
 * at a time through readLine, skips blank and '#' lines, and stops at the first bad line with a
 * "path:number: what" problem from lineProblem.
 */
#include "line/port_list.h"

#include "updater.h"

#include "common/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wireload {

namespace {

// Longer lines hold no port setting; the bound keeps a wrong file from filling the memory.
constexpr size_t kLongestPortsLine = 256;

bool isSkipped(const std::string& line) {
    size_t first = 0;
    while (first < line.size() && kit::isBlank(line[first]))
        ++first;
    // True for an empty or all-blank line, or one whose first non-blank character is '#'.
    return first == line.size() || line[first] == '#';
}

std::string lineProblem(const char* path, long number, const std::string& what) {
    return std::string(path) + ":" + std::to_string(number) + ": " + what;
}

// One line without its newline; false at the end of the file. `tooLong` when it passed the bound.
bool readLine(FILE* file, std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    int c = fgetc(file);
    // Only an EOF before any character ends the reading, so a last line without a newline is still
    // returned.
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = fgetc(file)) {
        // Characters past the bound are read and dropped, so the next call starts at the next line
        // even after an overlong one.
        if (line->size() < kLongestPortsLine)
            *line += static_cast<char>(c);
        else
            *tooLong = true;
    }
    return true;
}

} // namespace

// The port's digits end at the colon at the latest, so the port is read from the start.
bool readPortAndBaud(const char* text, PortSetting* setting) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    int32_t port = parseNumber(text);
    int32_t baud = parseNumber(colon + 1);
    if (port == 0 || baud == 0)
        return false;
    setting->port = port;
    setting->baud = baud;
    return true;
}

bool addPort(std::vector<PortSetting>* ports, const PortSetting& setting) {
    for (PortSetting& given : *ports) {
        if (given.port == setting.port) {
            given.baud = setting.baud;
            return true;
        }
    }
    // The full list is checked only for a new port, so a repeated port still updates its baud when
    // kMostPorts are given; [3:9600] plus 3:115200 gives [3:115200].
    if (ports->size() >= kMostPorts)
        return false;
    ports->push_back(setting);
    return true;
}

bool readPortsFile(const char* path, std::vector<PortSetting>* ports, std::string* problem) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        *problem = std::string(path) + ": cannot read the ports file: " + std::strerror(errno);
        return false;
    }
    std::string line;
    bool tooLong = false;
    bool ok = true;
    // number advances on skipped lines too, so a problem names the file's own line; the loop ends
    // at the first problem because ok turns false.
    for (long number = 1; ok && readLine(file, &line, &tooLong); ++number) {
        if (tooLong) {
            *problem = lineProblem(path, number, "line longer than " +
                                                     std::to_string(kLongestPortsLine) + " bytes");
            ok = false;
        } else if (isSkipped(line)) {
            continue;
        } else if (PortSetting setting; !readPortAndBaud(line.c_str(), &setting)) {
            *problem = lineProblem(path, number, "not PORT:BAUD: " + kit::visible(line));
            ok = false;
        } else if (!addPort(ports, setting)) {
            *problem = lineProblem(path, number,
                                   "more than " + std::to_string(kMostPorts) + " ports");
            ok = false;
        }
    }
    // ferror tells a read failure apart from the end of the file, since readLine returns false for
    // both.
    if (ok && std::ferror(file)) {
        *problem = std::string(path) + ": cannot read the ports file";
        ok = false;
    }
    std::fclose(file);
    return ok;
}

} // namespace wireload
