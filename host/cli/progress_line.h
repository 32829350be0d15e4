// The run's progress as one line on stderr, rewritten in place as the percentage moves.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>

namespace cli {

class ProgressLine {
public:
    explicit ProgressLine(std::string label) : label_(std::move(label)) {}
    void update(int32_t done, int32_t total);
    // Shows 100% and ends the line.
    void complete();
    // Ends the line where it stands, so a message can follow on a line of its own.
    void abandon();

private:
    void show(int percent);
    std::string label_;
    int shown_ = -1;
    bool open_ = false;
};

}  // namespace cli
