// The progress line: drawn in place, no more often than its interval, and blanked whole.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/progress_line.h"
#include "testsupport/capture_output.h"

namespace {

TEST(ProgressLine, DrawsInPlaceAtMostEveryIntervalAndBlanksWhatItDrew) {
    const testsupport::OutputCapture out;
    FILE* file = out.file();
    kit::ProgressLine line;

    kit::startProgress(&line, file, false); // not a terminal, or -q
    kit::showProgress(&line, "boards found: 9");
    kit::clearProgress(&line);
    EXPECT_EQ(out.text(), "");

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
    EXPECT_EQ(out.text(), "\rboards found: 10"
                          "\rboards: 12      "
                          "\r          \r"
                          "\rboards: 13"
                          "\r          \r");
}

} // namespace
