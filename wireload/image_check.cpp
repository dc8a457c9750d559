#include "image_check.h"

#include "report.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace wireload {

namespace {

// The inspector's lines, joined so that the whole verdict fits on one line.
std::string oneLine(const std::string& lines) {
    std::string joined;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        if (end > start) {
            if (!joined.empty())
                joined += "; ";
            joined.append(lines, start, end - start);
        }
        start = end + 1;
    }
    return joined;
}

// What keeps `path` from being read as a file at all; empty when nothing does.
std::string fileProblem(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    return std::string();
}

} // namespace

std::string driverImageProblem(const char* path) {
    if (std::string problem = fileProblem(path); !problem.empty())
        return problem;
    ImageFile image;
    std::string refusal;
    if (readImage(path, image, refusal) != drvlens::kExitSuccess)
        return oneLine(refusal);
    DriverTable table = decodeImageTable(image);
    if (checkImageTable(image, table, refusal) != drvlens::kExitSuccess)
        return oneLine(refusal);
    // Every driver's code must lie inside the file, as the inspector's map requires.
    DriverScan scan;
    for (int k = 0; k < table.driverCount; ++k) {
        if (!fillDriverTables(image, table, k, scan)) {
            scanFailure(scan, refusal);
            return oneLine(refusal);
        }
    }
    return std::string();
}

} // namespace wireload
