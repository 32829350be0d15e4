// What a run is doing, on stderr: the stages reading, filtering (with its percentage) and
// writing. On a terminal one line is redrawn in place; in a log or a pipe each stage and each
// tenth of the filtering is a whole line of its own, so the log reads top to bottom.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>

namespace cli {

class ProgressLine {
public:
    // `label` starts every line ("Swapeye"); `redraw`: `to` is a terminal.
    ProgressLine(std::string label, bool redraw, FILE* to)
        : label_(std::move(label)), redraw_(redraw), to_(to) {}
    // On stderr, redrawn when it is a terminal.
    explicit ProgressLine(std::string label);
    void stage(const std::string& text);       // "reading in.png", "writing out.png"
    void update(int32_t done, int32_t total);  // the filtering stage, with its percentage
    // Ends the line where it stands, so a message can follow on a line of its own.
    void end();

    // Whether stderr is a terminal.
    static bool stderrIsTerminal();

private:
    void show(const std::string& text);
    std::string label_;
    bool redraw_;
    FILE* to_;
    int percentShown_ = -1;
    size_t drawn_ = 0;  // characters of the line on screen, when redrawing
};

}  // namespace cli
