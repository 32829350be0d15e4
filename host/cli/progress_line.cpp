#include "progress_line.h"

#include <stdio.h>
#include <windows.h>

namespace cli {

namespace {

// A terminal sees every percent; a log file or pipe only every tenth, to stay short.
int percentStep() {
    return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR ? 1 : 10;
}

}  // namespace

void ProgressLine::update(int32_t done, int32_t total) {
    if (total <= 0 || done < 0) return;
    static const int step = percentStep();
    int64_t percent = int64_t(done) * 100 / total;
    if (percent > 100) percent = 100;
    show(int(percent - percent % step));
}

void ProgressLine::show(int percent) {
    if (percent == shown_) return;
    shown_ = percent;
    open_ = true;
    fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent);
    fflush(stderr);
}

void ProgressLine::complete() {
    show(100);
    abandon();
}

void ProgressLine::abandon() {
    if (!open_) return;
    fputc('\n', stderr);
    fflush(stderr);
    open_ = false;
}

}  // namespace cli
