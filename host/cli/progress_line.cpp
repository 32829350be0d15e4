#include "progress_line.h"

#include <stdio.h>

namespace cli {

void ProgressLine::update(int32_t done, int32_t total) {
    if (total <= 0 || done < 0) return;
    const int64_t percent = int64_t(done) * 100 / total;
    show(percent > 100 ? 100 : int(percent));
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
