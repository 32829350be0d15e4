// The run's progress text, the trace's lines and the crash wording, checked as text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "call_trace.h"
#include "module_watch.h"
#include "progress_line.h"

namespace {

// Everything a ProgressLine wrote, as bytes.
template <typename Steps>
std::string written(bool redraw, Steps steps) {
    // tmpfile opens in binary mode, so Windows adds no carriage return before a newline and the
    // tests see the bytes as they were written.
    FILE* f = tmpfile();
    {
        // The inner block destroys the line before the file is read, so whatever its destructor
        // writes is counted too.
        cli::ProgressLine line("Swapeye", redraw, f);
        steps(line);
    }
    fflush(f);
    // After the flush the write position equals the file's length, which sizes the buffer; it must
    // be taken before rewind moves it to 0.
    std::string out(size_t(ftell(f)), '\0');
    rewind(f);
    out.resize(fread(&out[0], 1, out.size(), f));
    fclose(f);
    return out;
}

// A whole run in small: a stage, 21 updates in steps of 5 percent, the last update repeated, a
// second stage and the end. The repeat checks that an unchanged percentage isn't written again.
void aRun(cli::ProgressLine& line) {
    line.stage("reading in.png");
    for (int done = 0; done <= 20; ++done) line.update(done, 20);
    line.update(20, 20);
    line.stage("writing o.png");
    line.end();
}

TEST(ProgressLineTest, ALogGetsWholeLinesEveryTenthAndEachStage) {
    std::string want = "Swapeye: reading in.png\n";
    // The 22 updates must leave only 11 lines, for 0, 10 and so on up to 100; the steps in
    // between, such as 5 and 15, and the second 100 print nothing.
    for (int p = 0; p <= 100; p += 10) {
        char line[40];
        snprintf(line, sizeof line, "Swapeye: filtering %3d%%\n", p);
        want += line;
    }
    want += "Swapeye: writing o.png\n";
    EXPECT_EQ(written(false, aRun), want);
}

TEST(ProgressLineTest, ATerminalGetsOneLineRedrawn) {
    const std::string out = written(true, aRun);
    // The first newline is also the last byte, so there is exactly one.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line, ended once
    // The first and last places found are the same, so the last stage is drawn once and end
    // doesn't draw it again.
    EXPECT_EQ(out.rfind("\rSwapeye: writing o.png", std::string::npos), out.find("\rSwapeye: writing"));
    // Every percent is drawn (20 rows: every fifth), and the shorter last stage blanks the rest.
    for (int p : {0, 5, 50, 95, 100})
        EXPECT_NE(out.find("\rSwapeye: filtering " +
                           std::string(p < 10    ? "  "
                                       : p < 100 ? " "
                                                 : "") +
                           std::to_string(p) + "%"),
                  std::string::npos)
            << p;
    // "Swapeye: filtering 100%" has 23 characters and "Swapeye: writing o.png" has 22, so one
    // blank is needed to wipe the leftover percent sign.
    EXPECT_NE(out.find("\rSwapeye: writing o.png \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\r\n"), std::string::npos);
}

// A Call is an operation, two arguments and a result, and each operation words them in its own
// way. Sizes and error results print in decimal, ids and addresses in hex. For buffer.allocate the
// second value is the id handed out, and progress and buffer.free show no result.
TEST(CallTraceTest, EachCallWithItsArgumentsAndResult) {
    struct Case {
        host::Call call;
        const char* line;
    } cases[] = {
        {{host::Op::Progress, 3, 481, 0}, "7  progress(done 3, total 481)"},
        {{host::Op::AdvanceState, 0, 0, -30}, "7  advanceState() -> -30"},
        {{host::Op::Abort, 0, 0, 1}, "7  abort() -> 1"},
        {{host::Op::BufferAllocate, 17544, 0x2f0010, 0}, "7  buffer.allocate(size 17544, id 0x2f0010) -> 0"},
        {{host::Op::BufferLock, 0x2f0010, 1, 0x7f000}, "7  buffer.lock(id 0x2f0010, moveHigh 1) -> 0x7f000"},
        {{host::Op::BufferFree, 0x2f0010, 0, 0}, "7  buffer.free(id 0x2f0010)"},
        {{host::Op::HandleNew, 180, 0, 0xc07110}, "7  handle.new(size 180) -> 0xc07110"},
        {{host::Op::HandleSetSize, 0xc07110, 64, -108},
         "7  handle.setSize(handle 0xc07110, size 64) -> -108"},
        {{host::Op::GlobalAlloc, 0x40, 4, 0x1496f0}, "7  GlobalAlloc(flags 0x40, size 4) -> 0x1496f0"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::callLine(7, c.call), c.line);
}

// Each line of the heading gets its own "# ", and the calls are numbered from 1. Without calls the
// heading stands alone.
TEST(CallTraceTest, HeadingThenNumberedLines) {
    const std::vector<host::Call> calls = {{host::Op::Progress, 0, 3, 0}, {host::Op::AdvanceState, 0, 0, 0}};
    EXPECT_EQ(cli::traceText("first\nsecond", calls),
              "# first\n# second\n1  progress(done 0, total 3)\n2  advanceState() -> 0\n");
    EXPECT_EQ(cli::traceText("only", {}), "# only\n");
}

TEST(ModuleWatchTest, ExceptionsInWords) {
    // For an access violation Windows passes two values: the kind of access (0 read, 1 write, 8
    // execute) and the address.
    const uintptr_t write[] = {1, 0x10}, read[] = {0, 0xdead0}, run[] = {8, 0x4000};
    EXPECT_EQ(cli::exceptionText(EXCEPTION_ACCESS_VIOLATION, write, 2),
              "access violation (writing address 0x10)");
    EXPECT_EQ(cli::exceptionText(EXCEPTION_ACCESS_VIOLATION, read, 2),
              "access violation (reading address 0xdead0)");
    EXPECT_EQ(cli::exceptionText(EXCEPTION_ACCESS_VIOLATION, run, 2),
              "access violation (executing address 0x4000)");
    // The other exceptions come without values, so the text has to be made from the code alone,
    // with a null pointer and a count of 0.
    EXPECT_EQ(cli::exceptionText(EXCEPTION_INT_DIVIDE_BY_ZERO, nullptr, 0), "integer division by zero");
    EXPECT_EQ(cli::exceptionText(EXCEPTION_STACK_OVERFLOW, nullptr, 0), "stack overflow");
    EXPECT_EQ(cli::exceptionText(EXCEPTION_ILLEGAL_INSTRUCTION, nullptr, 0), "illegal instruction");
    EXPECT_EQ(cli::exceptionText(0xE0001234u, nullptr, 0), "exception 0xe0001234");
    const char* names[] = {"About", "Parameters", "Prepare", "Start", "Continue", "Finish"};
    // Selectors 0 to 5 follow the order of this table; the next number must give a word too, not
    // read past a table's end.
    for (int s = 0; s < 6; ++s) EXPECT_STREQ(cli::selectorName(s), names[s]);
    EXPECT_STREQ(cli::selectorName(6), "unknown");
}

}  // namespace
