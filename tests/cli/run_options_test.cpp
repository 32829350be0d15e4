// The run command's arguments and the layout a host chooses for a picture, without Wine
// processes or files: each table row is one way a user can write them.
#include <gtest/gtest.h>

#include "filter_cases.h"
#include "module_watch.h"
#include "result_text.h"
#include "run_options.h"

namespace {

// Feeds text and numbers to the run command's helpers and checks what comes back. The parsers
// answer true or false, write their result through a pointer and put the reason for a refusal into
// a string, so the tests look at both the value and the wording. Tables give valid and refused
// spellings for each option first, then whole argument lists mix them with file names. The last
// tests cover pure functions that take numbers alone: the time limit, the layout choice and the
// result text.
TEST(RunOptionsTest, RectanglesThatParse) {
    struct Good {
        const char* text;
        int32_t x, y, w, h;
    } goods[] = {
        {"0,0,1,1", 0, 0, 1, 1}, {"10,20,30,40", 10, 20, 30, 40}, {"32766,0,1,32767", 32766, 0, 1, 32767}};
    for (const Good& g : goods) {
        cli::AreaRect r;
        std::string error;
        // A row that fails to parse ends the test here, since the fields compared below would mean
        // nothing.
        ASSERT_TRUE(cli::parseRect(g.text, &r, &error)) << g.text << ": " << error;
        EXPECT_EQ(r.x, g.x);
        EXPECT_EQ(r.y, g.y);
        EXPECT_EQ(r.width, g.w);
        EXPECT_EQ(r.height, g.h);
    }
}

// Each row breaks one rule of the form: four fields, decimal digits only, no sign, space or empty
// field, and a width and height of at least 1.
TEST(RunOptionsTest, RectanglesThatDoNot) {
    const char* bads[] = {"",        "1,2,3",  "1,2,3,4,5", "1,2,0,4",  "1,2,3,0",          "-1,0,2,2",
                          "a,b,c,d", "1,,3,4", "1,2,3,4,",  " 1,2,3,4", "1234567890,0,1,1", "0x10,0,1,1"};
    for (const char* text : bads) {
        cli::AreaRect r;
        std::string error;
        EXPECT_FALSE(cli::parseRect(text, &r, &error)) << '"' << text << '"';
        // The message has to name the option, so a user with several options knows which one to
        // correct.
        EXPECT_NE(error.find("--rect"), std::string::npos) << error;
    }
}

// Digits that are merely too large get a message naming the field, not the one about the form. The
// number is echoed as typed: 99999999999999999999 does not fit in 64 bits, so it could not be
// printed back from a converted value.
TEST(RunOptionsTest, RectanglesOutOfRangeSaySo) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"0,0,1234567890,1", "W 1234567890 is out of range"},
        {"32768,0,1,1", "X 32768 is out of range"},
        {"0,0,1,99999999999999999999", "H 99999999999999999999 is out of range"},
        {"0,40000,1,1", "Y 40000 is out of range"},
    };
    for (const Case& c : cases) {
        cli::AreaRect r;
        std::string error;
        EXPECT_FALSE(cli::parseRect(c.text, &r, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("four whole numbers"), std::string::npos) << error;
    }
}

// The picture is 6 by 4, and a rectangle may touch its far edges but not pass them: 5 + 1 = 6
// fits, 5 + 2 = 7 does not. Starting at 6 is already outside, even with a width of 1.
TEST(RunOptionsTest, RectanglesMustLieInThePicture) {
    struct Fit {
        cli::AreaRect rect;
        bool fits;
    } fits[] = {
        {{0, 0, 6, 4}, true},  {{5, 3, 1, 1}, true},  {{5, 0, 2, 1}, false},         {{0, 3, 1, 2}, false},
        {{6, 0, 1, 1}, false}, {{0, 4, 1, 1}, false}, {{1, 1, 999999999, 1}, false},
    };
    for (const Fit& f : fits) {
        std::string error;
        EXPECT_EQ(cli::rectFits(f.rect, 6, 4, &error), f.fits)
            << f.rect.x << "," << f.rect.y << "," << f.rect.width << "," << f.rect.height;
    }
}

// Six hex digits in either case, with or without a leading #, become red, green and blue: C8 is
// 200, 64 is 100, 32 is 50.
TEST(RunOptionsTest, BackgroundColours) {
    uint8_t rgb[3] = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(cli::parseColour("C86432", rgb, &error)) << error;
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 100);
    EXPECT_EQ(rgb[2], 50);
    ASSERT_TRUE(cli::parseColour("#00ff0A", rgb, &error)) << error;
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 10);
    // "#12345" has six characters but only five digits, and "12 456" hides a space among six, so
    // counting characters is not enough.
    for (const char* bad : {"", "12345", "1234567", "GG0000", "#12345", "12 456"}) {
        uint8_t keep[3] = {7, 8, 9};
        EXPECT_FALSE(cli::parseColour(bad, keep, &error)) << '"' << bad << '"';
        EXPECT_EQ(keep[0], 7) << "a bad colour leaves the old one";
    }
}

// Options may stand before, between and after the three file names, which are taken in the order
// plugin, input, output.
TEST(RunOptionsTest, WholeCommandLines) {
    cli::RunOptions o;
    std::string error;
    ASSERT_TRUE(cli::parseRunOptions({"--protect-transparency", "f.8bf", "--rect", "1,2,3,4", "in.png",
                                      "--background", "102030", "out.png"},
                                     &o, &error))
        << error;
    EXPECT_EQ(o.plugin, "f.8bf");
    EXPECT_EQ(o.input, "in.png");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_TRUE(o.hasRect);
    EXPECT_EQ(o.rect.height, 4);
    EXPECT_TRUE(o.protectTransparency);
    EXPECT_EQ(o.background[2], 0x30);

    // The same object is parsed into again on purpose: the rectangle, the flag and the background
    // of the first command line must all return to their defaults, the background to white.
    ASSERT_TRUE(cli::parseRunOptions({"f.8bf", "in.png", "out.png"}, &o, &error)) << error;
    EXPECT_FALSE(o.hasRect);
    EXPECT_FALSE(o.protectTransparency);
    EXPECT_EQ(o.background[0], 255);
    EXPECT_EQ(o.background[1], 255);
    EXPECT_EQ(o.background[2], 255);

    // Too few names, too many, a longer word that merely begins like --rect, and two options whose
    // value is missing at the end.
    const std::vector<std::vector<std::string>> bads = {
        {"f.8bf", "in.png"},
        {"f.8bf", "in.png", "out.png", "more.png"},
        {"f.8bf", "in.png", "out.png", "--rectangle", "1,1,1,1"},
        {"f.8bf", "in.png", "out.png", "--rect"},
        {"f.8bf", "in.png", "out.png", "--background"},
    };
    for (const auto& args : bads) EXPECT_FALSE(cli::parseRunOptions(args, &o, &error)) << args.back();
}

// A second use is an error rather than an override, even for a flag without a value, where
// repeating it would change nothing.
TEST(RunOptionsTest, RepeatedOptionsAreRefused) {
    const std::vector<std::vector<std::string>> repeats = {
        {"--rect", "0,0,1,1", "--rect", "1,1,1,1"}, {"--background", "000000", "--background", "FFFFFF"},
        {"--timeout", "5", "--timeout", "9"},       {"--trace", "a.txt", "--trace", "b.txt"},
        {"--host", "pspi", "--host", "velloway"},   {"--protect-transparency", "--protect-transparency"},
    };
    for (const auto& options : repeats) {
        // The three names make the command line complete, so the repeated option is its only
        // fault.
        std::vector<std::string> args = {"f.8bf", "in.png", "out.png"};
        args.insert(args.end(), options.begin(), options.end());
        cli::RunOptions o;
        std::string error;
        EXPECT_FALSE(cli::parseRunOptions(args, &o, &error)) << options[0];
        EXPECT_EQ(error, options[0] + " given twice; give it once");
    }
}

// After the first -- every argument is a file name, whatever it starts with. In the second row the
// later -- is therefore the output's name, while a -- at the very end adds no name at all.
TEST(RunOptionsTest, DoubleDashEndsTheOptions) {
    struct Case {
        std::vector<std::string> args;
        const char *plugin, *input, *output;
        bool protect;
    } cases[] = {
        {{"--", "-f.8bf", "--in.png", "-out.png"}, "-f.8bf", "--in.png", "-out.png", false},
        {{"--protect-transparency", "f.8bf", "--", "--rect", "--"}, "f.8bf", "--rect", "--", true},
        {{"f.8bf", "in.png", "out.png", "--"}, "f.8bf", "in.png", "out.png", false},
    };
    for (const Case& c : cases) {
        cli::RunOptions o;
        std::string error;
        ASSERT_TRUE(cli::parseRunOptions(c.args, &o, &error)) << error;
        EXPECT_EQ(o.plugin, c.plugin);
        EXPECT_EQ(o.input, c.input);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.protectTransparency, c.protect);
        EXPECT_FALSE(o.hasRect);
    }
    cli::RunOptions o;
    std::string error;
    // Here --rect and its value come after the --, so they count as names: f.8bf, in.png, out.png,
    // --rect and 0,0,1,1 make five.
    EXPECT_FALSE(cli::parseRunOptions({"f.8bf", "--", "in.png", "out.png", "--rect", "0,0,1,1"}, &o, &error));
    EXPECT_NE(error.find("got 5 file name(s)"), std::string::npos) << error;
}

// A call is overdue from the exact limit on: 2000 ms at 2 s is, 1999 ms is not. The row at
// 4,294,967,000 ms catches a limit computed in 32 bits: it is far past the wrapped 704 ms, yet a
// second short of the true limit.
TEST(ModuleWatchTest, TimeLimitsCountInSixtyFourBits) {
    struct Case {
        uint64_t elapsed;
        uint32_t seconds;
        bool overdue;
    } cases[] = {
        {1999, 2, false},
        {2000, 2, true},
        {700, 4294968, false},  // 4,294,968,000 ms wraps to 704 ms in 32 bits
        {uint64_t(4294967) * 1000, 4294968, false},
        {uint64_t(4294968) * 1000, 4294968, true},
        {uint64_t(999999999) * 1000 - 1, 999999999, false},
        {uint64_t(999999999) * 1000, 999999999, true},
        {uint64_t(1) << 62, 0, false},  // no limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::callOverdue(c.elapsed, c.seconds), c.overdue)
            << c.elapsed << " ms, " << c.seconds << " s";
}

TEST(RunOptionsTest, TimeoutAndTrace) {
    cli::RunOptions o;
    std::string error;
    ASSERT_TRUE(cli::parseRunOptions({"f.8bf", "in.png", "out.png"}, &o, &error)) << error;
    EXPECT_EQ(o.timeoutSeconds, 600u);
    EXPECT_EQ(o.trace, "");
    ASSERT_TRUE(cli::parseRunOptions({"f.8bf", "--timeout", "5", "in.png", "--trace", "t.txt", "out.png"}, &o,
                                     &error))
        << error;
    EXPECT_EQ(o.timeoutSeconds, 5u);
    EXPECT_EQ(o.trace, "t.txt");
    EXPECT_EQ(o.output, "out.png");
    // Zero is refused here although callOverdue takes 0 as no limit, so --timeout cannot switch
    // the limit off. 1234567890 would fit in 32 bits but is still too large for the option.
    for (const char* bad : {"0", "-1", "1.5", "x", "", "1234567890"}) {
        EXPECT_FALSE(cli::parseRunOptions({"f.8bf", "in.png", "out.png", "--timeout", bad}, &o, &error))
            << bad;
        EXPECT_NE(error.find("--timeout wants whole seconds"), std::string::npos) << error;
    }
    EXPECT_FALSE(cli::parseRunOptions({"f.8bf", "in.png", "out.png", "--trace"}, &o, &error));
    EXPECT_NE(error.find("--trace wants a value"), std::string::npos) << error;
}

// One and two channels give mode 1, three and four give mode 3; an even count means the last
// channel is alpha. The case is 1 without alpha, 4 with it and 6 when it is protected, plus 1 for
// a selection. Four channels with both flags thus give case 7, three planes handed over and alpha
// kept by the host. Protecting a picture without alpha changes nothing.
TEST(FilterCasesTest, LayoutFollowsThePicture) {
    struct Row {
        int channels;
        bool selection, protect;
        int mode, planes, filterCase;
        bool alphaKept;
    } rows[] = {
        {1, false, false, 1, 1, 1, false}, {1, true, false, 1, 1, 2, false},
        {1, false, true, 1, 1, 1, false},  {2, false, false, 1, 2, 4, false},
        {2, true, false, 1, 2, 5, false},  {2, false, true, 1, 1, 6, true},
        {2, true, true, 1, 1, 7, true},    {3, false, false, 3, 3, 1, false},
        {3, true, true, 3, 3, 2, false},   {4, false, false, 3, 4, 4, false},
        {4, true, false, 3, 4, 5, false},  {4, false, true, 3, 3, 6, true},
        {4, true, true, 3, 3, 7, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.channels << " channels, selection " << r.selection << ", protect " << r.protect);
        const cli::Layout l = cli::chooseLayout(r.channels, r.selection, r.protect);
        EXPECT_EQ(l.imageMode, r.mode);
        // Colour planes never include alpha, so a two-channel picture has 1 here even when 2
        // planes are handed over.
        EXPECT_EQ(l.colourPlanes, r.mode == 1 ? 1 : 3);
        EXPECT_EQ(l.planesHanded, r.planes);
        EXPECT_EQ(l.filterCase, r.filterCase);
        EXPECT_EQ(l.alphaKeptByHost, r.alphaKept);
    }
}

// Known codes are matched in full, number and words; for the positive code 7 only part of the
// wording is fixed.
TEST(ResultTextTest, NamesTheCodesAHostMeets) {
    EXPECT_EQ(cli::describeResult(-128), "-128 (cancelled)");
    EXPECT_EQ(cli::describeResult(-108), "-108 (out of memory)");
    EXPECT_EQ(cli::describeResult(-30100), "-30100 (bad parameters)");
    EXPECT_NE(cli::describeResult(7).find("reports itself"), std::string::npos);
}

}  // namespace
