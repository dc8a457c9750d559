// The progress line: drawn in place, no more often than its interval, and blanked whole.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/progress_line.h"

namespace {

std::string written(FILE* file) {
    std::string bytes(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    return bytes;
}

TEST(ProgressLine, DrawsInPlaceAtMostEveryIntervalAndBlanksWhatItDrew) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    kit::ProgressLine line;

    kit::startProgress(&line, file, false); // not a terminal, or -q
    kit::showProgress(&line, "boards found: 9");
    kit::clearProgress(&line);
    EXPECT_EQ(std::ftell(file), 0);

    kit::startProgress(&line, file, true);
    kit::showProgress(&line, "boards found: 10");
    kit::showProgress(&line, "boards found: 11"); // too soon
    line.lastShown -= kit::kProgressInterval;
    kit::showProgress(&line, "boards: 12"); // shorter: blanks cover the rest
    kit::clearProgress(&line);
    kit::showProgress(&line, "boards: 13"); // too soon after the last, though blanked
    line.lastShown -= kit::kProgressInterval;
    kit::showProgress(&line, "boards: 13");
    line.lastShown -= kit::kProgressInterval;
    kit::showProgress(&line, "boards: 13"); // nothing new
    kit::clearProgress(&line);
    kit::clearProgress(&line);
    EXPECT_EQ(written(file), "\rboards found: 10"
                             "\rboards: 12      "
                             "\r          \r"
                             "\rboards: 13"
                             "\r          \r");
    std::fclose(file);
}

} // namespace
