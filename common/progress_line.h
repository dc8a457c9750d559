// A one-line progress count on a terminal, rewritten in place and cleared at the end, so that a
// long run shows it is moving without leaving anything in the output. Inactive (every call does
// nothing) unless it was started on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace kit {

struct ProgressLine {
    FILE* to = nullptr; // null: inactive
    size_t shownColumns = 0; // 0: nothing stands on the line
    std::string shownText;
    std::chrono::steady_clock::time_point lastShown{};
};

// Redrawn at most this often, so that a fast run spends no time on its progress.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Active on `to` only when `wanted` and `to` is a terminal (the caller asks isTerminal).
inline void startProgress(ProgressLine* line, FILE* to, bool wanted) {
    *line = ProgressLine{};
    line->to = wanted ? to : nullptr;
}

// Whether showProgress would draw now: the line is active and nothing was drawn for
// kProgressInterval (a line cleared in between included, so that lines printed in a burst do not
// each bring the count back). Callers ask first and build the text only then.
inline bool progressDue(const ProgressLine& line) {
    return line.to != nullptr &&
           (line.lastShown == std::chrono::steady_clock::time_point{} ||
            std::chrono::steady_clock::now() - line.lastShown >= kProgressInterval);
}

// Shows `text` (plain ASCII, no line end) in place of the last one, when progressDue and it says
// something new.
inline void showProgress(ProgressLine* line, const std::string& text) {
    if (!progressDue(*line) || (line->shownColumns > 0 && text == line->shownText)) {
        return;
    }
    line->lastShown = std::chrono::steady_clock::now();
    std::string out = "\r";
    out += text;
    if (text.size() < line->shownColumns) {
        out.append(line->shownColumns - text.size(), ' ');
    }
    line->shownColumns = text.size();
    line->shownText = text;
    std::fwrite(out.data(), 1, out.size(), line->to);
    std::fflush(line->to);
}

// Blanks the line and puts the cursor back at its start, so that what is printed next stands
// where the progress stood.
inline void clearProgress(ProgressLine* line) {
    if (line->to == nullptr || line->shownColumns == 0) {
        return;
    }
    std::string out(line->shownColumns + 2, ' ');
    out.front() = '\r';
    out.back() = '\r';
    std::fwrite(out.data(), 1, out.size(), line->to);
    std::fflush(line->to);
    line->shownColumns = 0;
}

} // namespace kit
