// velloway-host about PLUGIN.8bf [--screenshot FILE.png]
// Sends the About selector, as a host's About menu does, and waits for the box to close. With
// --screenshot the box is photographed once it has painted, saved as PNG, and closed.
#include <windows.h>

#include "commands.h"
#include "filter_host.h"
#include "picture_io.h"
#include "plugin_module.h"
#include "window_capture.h"

namespace cli {

namespace {

struct Photographer {
    std::string path;
    bool shown = false;
    bool saved = false;
    std::string error;
};

DWORD WINAPI photograph(LPVOID p) {
    auto& job = *static_cast<Photographer*>(p);
    HWND box = host::waitForDialog(15000);
    if (box == nullptr) return 0;
    job.shown = true;
    // Give the dialog manager time to paint the pictures before the photograph.
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    const host::Image shot = host::captureWindow(box);
    if (shot.pixels.empty()) {
        job.error = "the About box could not be read back from the screen";
    } else {
        job.saved = savePng(job.path, shot, &job.error);
    }
    PostMessageA(box, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int aboutCommand(const std::vector<std::string>& args) {
    std::string screenshot;
    if (args.size() == 3 && args[1] == "--screenshot")
        screenshot = args[2];
    else if (args.size() != 1)
        return report(kExitUsage, "about wants PLUGIN.8bf [--screenshot FILE.png]");

    std::string error;
    auto module = host::PluginModule::load(args[0], &error);
    if (!module) return report(kExitFailed, error);

    Photographer job;
    job.path = screenshot;
    HANDLE thread = nullptr;
    if (!screenshot.empty()) thread = CreateThread(nullptr, 0, photograph, &job, 0, nullptr);

    host::FilterHost filterHost(*module);
    filterHost.call(filterSelectorAbout);  // returns when the box has closed

    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        if (!job.shown) {
            const auto boxes = host::ledger().callsOf(host::Op::DialogBox);
            return report(kExitFailed, args[0] + ": the module showed no About box" +
                                           (boxes.empty() ? std::string()
                                                          : " (the dialog manager answered " +
                                                                std::to_string(boxes[0].ret) + ")"));
        }
        if (!job.saved) return report(kExitFailed, screenshot + ": " + job.error);
        printf("%s\n", screenshot.c_str());
    }
    return kExitOk;
}

}  // namespace cli
