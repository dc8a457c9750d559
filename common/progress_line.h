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
    size_t shownColumns = 0;
    std::chrono::steady_clock::time_point lastShown{};
};

// Redrawn at most this often, so that a fast run spends no time on its progress.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Active on `to` only when `wanted` and `to` is a terminal (the caller asks isTerminal).
inline void startProgress(ProgressLine* line, FILE* to, bool wanted) {
    *line = ProgressLine{};
    line->to = wanted ? to : nullptr;
}

// Shows `text` (plain ASCII, no line end) in place of the last one, unless one was shown less than
// kProgressInterval ago.
inline void showProgress(ProgressLine* line, const std::string& text) {
    if (line->to == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (line->shownColumns > 0 && now - line->lastShown < kProgressInterval) {
        return;
    }
    line->lastShown = now;
    std::string out = "\r" + text;
    if (text.size() < line->shownColumns) {
        out.append(line->shownColumns - text.size(), ' ');
    }
    line->shownColumns = text.size();
    std::fwrite(out.data(), 1, out.size(), line->to);
    std::fflush(line->to);
}

// Blanks the line and puts the cursor back at its start, so that what is printed next stands
// where the progress stood.
inline void clearProgress(ProgressLine* line) {
    if (line->to == nullptr || line->shownColumns == 0) {
        return;
    }
    const std::string out = "\r" + std::string(line->shownColumns, ' ') + "\r";
    std::fwrite(out.data(), 1, out.size(), line->to);
    std::fflush(line->to);
    line->shownColumns = 0;
}

} // namespace kit
