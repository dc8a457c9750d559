// The ports of a production line: "-s PORT:BAUD" given once or more, or "-s @FILE" with one
// PORT:BAUD a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wireload {

struct PortSetting {
    int32_t port = 0;
    int32_t baud = 0;
};

// More ports in one run than this are refused: each running loader holds a pipe and a log file.
inline constexpr size_t kMostPorts = 256;

// "PORT:BAUD", each part by the number rule of its question (neither 0). False when malformed.
bool readPortAndBaud(const char* text, PortSetting* setting);

// Adds `setting` in the order given; a port given again keeps its place and takes the later baud
// rate, as a later option overrides an earlier one. False when the list is already full.
bool addPort(std::vector<PortSetting>* ports, const PortSetting& setting);

// Reads the ports file `path`: one PORT:BAUD a line; blank lines and lines whose first non-blank
// character is '#' are skipped. False with `problem` ("ports.txt:3: ...") on the first bad line,
// an unreadable file or too many ports.
bool readPortsFile(const char* path, std::vector<PortSetting>* ports, std::string* problem);

} // namespace wireload
