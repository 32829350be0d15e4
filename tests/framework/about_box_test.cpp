// The About box of each real module, on a real (virtual) display: its caption, its place, its
// white background, its four pictures at their own sizes, and the ways it closes and does not.
#include <windows.h>

#include <stdlib.h>

#include <functional>
#include <string>

#include "dialog_placement.h"
#include "module_facts.h"
#include "module_fixture.h"
#include "window_capture.h"

using namespace host;
using namespace testing_support;

namespace {

struct PictureSize {
    int id;
    int width, height;
};

PictureSize sizeOf(const Bitmap& b) { return {b.id, b.width, b.height}; }

struct AboutCase {
    const char* module;
    const char* caption;
    PictureSize pictures[4];  // in the template's order
};

// Each deliverable's box: its caption and description picture from module_facts.h, then the web
// address, logo and maker's name every module shows.
std::vector<AboutCase> everyAboutBox() {
    std::vector<AboutCase> cases;
    for (const char* name : kModuleNames) {
        const ModuleFacts* f = factsOf(name);
        if (!f) {
            cases.push_back({name, nullptr, {}});  // fails in the test
            continue;
        }
        const Bitmap& d = f->description;
        cases.push_back(
            {name,
             f->aboutCaption,
             {sizeOf(d), sizeOf(kSharedBitmaps[0]), sizeOf(kSharedBitmaps[1]), sizeOf(kSharedBitmaps[2])}});
    }
    return cases;
}

// What the watcher saw of the box while the module's call was still inside the modal loop.
struct Seen {
    bool opened = false;
    std::string caption;
    RECT window{};
    PlacementPoint expected{};
    std::vector<std::pair<SIZE, SIZE>> pictures;  // control's size, its bitmap's size
    bool whiteBehindPictures = false;
    bool openAfterNotification = false;
    bool openAfterClick = false;
    bool closed = false;
};

BOOL CALLBACK collectPicture(HWND child, LPARAM p) {
    auto* seen = reinterpret_cast<Seen*>(p);
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) return TRUE;
    RECT c;
    GetClientRect(child, &c);
    BITMAP b = {};
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (bitmap) GetObjectA(bitmap, sizeof b, &b);
    seen->pictures.push_back({SIZE{c.right - c.left, c.bottom - c.top}, SIZE{b.bmWidth, b.bmHeight}});
    return TRUE;
}

// Screen points of the box's client area that no picture covers must be white.
bool whiteOutsidePictures(HWND box) {
    const Image shot = captureWindow(box);
    if (shot.pixels.empty()) return false;
    RECT window;
    GetWindowRect(box, &window);
    RECT client;
    GetClientRect(box, &client);
    POINT origin = {0, 0};
    ClientToScreen(box, &origin);
    int checked = 0;
    for (int y = 2; y < client.bottom - 2; y += 7) {
        for (int x = 2; x < client.right - 2; x += 7) {
            POINT screen = {origin.x + x, origin.y + y};
            HWND under = ChildWindowFromPoint(box, POINT{x, y});
            if (under != box) continue;  // a picture
            const uint8_t* px = shot.at(screen.x - window.left, screen.y - window.top);
            if (px[0] != 255 || px[1] != 255 || px[2] != 255) return false;
            ++checked;
        }
    }
    return checked > 20;
}

bool stillOpen(HWND box) {
    Sleep(100);
    return IsWindow(box) && IsWindowVisible(box);
}

enum class Close { Enter, Escape, CloseBox };

DWORD WINAPI watch(LPVOID p);

struct Watch {
    Close how;
    bool inspect;
    Seen seen;
    HANDLE thread = nullptr;
    void start() { thread = CreateThread(nullptr, 0, watch, this, 0, nullptr); }
    void join() {
        WaitForSingleObject(thread, 20000);
        CloseHandle(thread);
    }
};

DWORD WINAPI watch(LPVOID p) {
    Watch& w = *static_cast<Watch*>(p);
    HWND box = waitForDialog(10000);
    if (box == nullptr) return 0;
    w.seen.opened = true;
    // Let it paint before it is looked at, however busy the machine.
    Sleep(300);
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(100);
    char text[128] = {};
    GetWindowTextA(box, text, sizeof text);
    w.seen.caption = text;
    GetWindowRect(box, &w.seen.window);

    if (w.inspect) {
        // Where the placement arithmetic puts a box of this size on this desktop.
        RECT desk;
        GetClientRect(GetDesktopWindow(), &desk);
        PlacementInput in = {desk.left,
                             desk.top,
                             desk.right,
                             desk.bottom,
                             w.seen.window.right - w.seen.window.left,
                             w.seen.window.bottom - w.seen.window.top,
                             GetSystemMetrics(SM_CXSIZE),
                             (GetWindowLongA(box, GWL_STYLE) & WS_SYSMENU) != 0,
                             GetSystemMetrics(SM_CXSCREEN),
                             GetSystemMetrics(SM_CYSCREEN)};
        w.seen.expected = placeDialog(in);
        EnumChildWindows(box, collectPicture, reinterpret_cast<LPARAM>(&w.seen));
        w.seen.whiteBehindPictures = whiteOutsidePictures(box);

        // A command with a notification code does not close it.
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0);
        w.seen.openAfterNotification = stillOpen(box);
        // Nor does a click on a picture.
        HWND picture = GetWindow(box, GW_CHILD);
        SendMessageA(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageA(picture, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        w.seen.openAfterClick = stillOpen(box);
    }

    switch (w.how) {
    case Close::Enter:
        PostMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
        break;
    case Close::Escape:
        PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case Close::CloseBox:
        PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    for (int i = 0; i < 1000 && IsWindow(box); ++i) Sleep(10);
    w.seen.closed = !IsWindow(box);
    return 0;
}

class AboutBoxTest : public ::testing::TestWithParam<AboutCase> {
protected:
    void SetUp() override {
        ASSERT_NE(GetParam().caption, nullptr) << GetParam().module << " is not in module_facts.h";
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the About box";
        resetLedger();
    }
    // Sends About through the entry and returns the box's end value.
    INT_PTR about(Watch& watcher) {
        FilterHost h(module(GetParam().module));
        watcher.start();
        EXPECT_EQ(h.call(filterSelectorAbout, 4321), noErr) << "About did not answer noErr";
        watcher.join();
        EXPECT_EQ(h.data, 0);
        const auto boxes = ledger().callsOf(Op::DialogBox);
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? -99 : boxes[0].ret;
    }
};

TEST_P(AboutBoxTest, OpensCentredOnWhiteWithItsFourPicturesAndClosesWithEnter) {
    const AboutCase& c = GetParam();
    Watch w{Close::Enter, true, {}};
    EXPECT_EQ(about(w), 1);
    const Seen& s = w.seen;
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.caption, c.caption);
    EXPECT_EQ(s.window.left, s.expected.x);
    EXPECT_EQ(s.window.top, s.expected.y);
    ASSERT_EQ(s.pictures.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(c.pictures[i].id);
        EXPECT_EQ(s.pictures[i].first.cx, c.pictures[i].width);
        EXPECT_EQ(s.pictures[i].first.cy, c.pictures[i].height);
        EXPECT_EQ(s.pictures[i].second.cx, c.pictures[i].width);
        EXPECT_EQ(s.pictures[i].second.cy, c.pictures[i].height);
    }
    EXPECT_TRUE(s.whiteBehindPictures);
    EXPECT_TRUE(s.openAfterNotification);
    EXPECT_TRUE(s.openAfterClick);
    EXPECT_TRUE(s.closed);
    // Only the template's own pictures were loaded, and nothing of the module's memory.
    EXPECT_EQ(ledger().count(Op::GlobalAlloc), 0u);
    EXPECT_EQ(ledger().count(Op::HandleNew), 0u);
}

TEST_P(AboutBoxTest, EscapeEndsItWithTwoAndTheCloseBoxWithOne) {
    for (auto how : {std::make_pair(Close::Escape, 2), std::make_pair(Close::CloseBox, 1)}) {
        resetLedger();
        Watch w{how.first, false, {}};
        EXPECT_EQ(about(w), how.second);
        EXPECT_TRUE(w.seen.opened);
        EXPECT_TRUE(w.seen.closed);
    }
}

INSTANTIATE_TEST_SUITE_P(AllModules, AboutBoxTest, ::testing::ValuesIn(everyAboutBox()),
                         [](const ::testing::TestParamInfo<AboutCase>& i) {
                             return std::string(i.param.module);
                         });

// A box that could not be shown answers an error, whatever the word held before, and leaves
// nothing behind: a template the dialog manager cannot find (it answers -1), and a dialog
// manager that answers 0 without ever making a window.
TEST(AboutBoxNotShown, AnswersAnErrorAndLeavesNothing) {
    std::string error;
    auto withoutTemplate = PluginModule::load(VELLOWAY_TEST_MODULE_DIR "NoAboutBox.8bf", &error);
    ASSERT_TRUE(withoutTemplate) << error;
    struct Case {
        const char* name;
        const PluginModule& plugin;
        bool dialogManagerFails;
        INT_PTR dialogAnswer;
    };
    const Case cases[] = {{"no template", *withoutTemplate, false, -1},
                          {"no window made", module("Swapeye"), true, 0}};
    for (const Case& c : cases) {
        for (int16 before : {int16(0), int16(1)}) {
            SCOPED_TRACE(std::string(c.name) + ", result word " + std::to_string(before));
            resetLedger();
            if (c.dialogManagerFails) ledger().rule(Op::DialogBox).always = true;
            FilterHost h(c.plugin);
            EXPECT_EQ(h.call(filterSelectorAbout, before), errAboutBoxNotShown);
            EXPECT_EQ(h.data, 0);
            const auto boxes = ledger().callsOf(Op::DialogBox);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].ret, c.dialogAnswer);
            EXPECT_EQ(ledger().calls().size(), 1u) << ledger().describe();
        }
    }
    ledger().clearFaults();
}

// Run by its own ctest entry, with DISPLAY taken away and a Wine prefix of its own (a session
// whose desktop was made without a display cannot open windows later).
TEST(AboutWithoutADisplay, EveryModuleAnswersAnErrorAtOnce) {
    ASSERT_EQ(getenv("DISPLAY"), nullptr)
        << "this case is about having no display; ctest runs it without one";
    for (const char* name : kModuleNames) {
        SCOPED_TRACE(name);
        resetLedger();
        FilterHost h(module(name));
        const DWORD started = GetTickCount();
        EXPECT_EQ(h.call(filterSelectorAbout, 1), errAboutBoxNotShown);
        EXPECT_LT(GetTickCount() - started, 20000u) << "the call waited as for a box";
        EXPECT_EQ(ledger().count(Op::DialogBox), 1u);
        EXPECT_EQ(ledger().calls().size(), 1u) << ledger().describe();
    }
}

}  // namespace
