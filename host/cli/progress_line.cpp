/*
 * Writes labelled progress text to a stream, either redrawing one line or appending whole ones.
 * Stages and percentages both go through show, which holds the console while it writes and, when
 * redrawing, remembers the length drawn so the next text can blank what is left over.
 */
#include "progress_line.h"

#include <windows.h>

#include "interrupts.h"

namespace cli {

ProgressLine::ProgressLine(std::string label) : ProgressLine(std::move(label), stderrIsTerminal(), stderr) {}

bool ProgressLine::stderrIsTerminal() {
    return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

void ProgressLine::stage(const std::string& text) {
    // Forgets the last percentage, so the next update prints even when its number is the same.
    percentShown_ = -1;
    show(text);
}

void ProgressLine::update(int32_t done, int32_t total) {
    if (total <= 0 || done < 0) return;
    // Widened first, since done * 100 overflows 32 bits once done passes about 21 million.
    int64_t percent = int64_t(done) * 100 / total;
    if (percent > 100) percent = 100;
    // A terminal sees every percent; a log only every tenth, to stay short.
    const int step = redraw_ ? 1 : 10;
    // With step 10, 47 becomes 40, which the next line drops if 40 was already shown.
    const int shown = int(percent - percent % step);
    if (shown == percentShown_) return;
    percentShown_ = shown;
    char text[32];
    snprintf(text, sizeof text, "filtering %3d%%", shown);
    show(text);
}

void ProgressLine::show(const std::string& text) {
    const std::string line = label_ + ": " + text;
    const auto console = holdConsole();
    if (!redraw_) {
        fprintf(to_, "%s\n", line.c_str());
    } else {
        // Spaces over whatever the longer previous line left on screen.
        const size_t pad = drawn_ > line.size() ? drawn_ - line.size() : 0;
        fprintf(to_, "\r%s%*s", line.c_str(), int(pad), "");
        drawn_ = line.size();
    }
    fflush(to_);
}

void ProgressLine::end() {
    if (!redraw_ || drawn_ == 0) return;
    const auto console = holdConsole();
    fputc('\n', to_);
    fflush(to_);
    drawn_ = 0;
}

}  // namespace cli
