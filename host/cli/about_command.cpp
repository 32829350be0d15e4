// velloway-host about PLUGIN.8bf [--screenshot FILE.png]
// Sends the About selector, as a host's About menu does, and waits for the box to close. With
// --screenshot the box is photographed once it has painted, saved as PNG, and closed.
#include <windows.h>

#include "commands.h"
#include "file_access.h"
#include "filter_host.h"
#include "module_file.h"
#include "module_watch.h"
#include "picture_io.h"
#include "plugin_module.h"
#include "result_text.h"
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
        job.error = job.path + ": the About box could not be read back from the screen";
    } else {
        job.saved = savePng(job.path, shot, &job.error);
    }
    PostMessageA(box, WM_CLOSE, 0, 0);
    return 0;
}

// Whether windows can be shown at all: without a display (Wine with no X server) a window
// cannot even be made.
bool haveDisplay() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

}  // namespace

int aboutCommand(const std::vector<std::string>& args) {
    std::string screenshot;
    if (args.size() == 3 && args[1] == "--screenshot")
        screenshot = args[2];
    else if (args.size() != 1)
        return report(kExitUsage, "about wants PLUGIN.8bf [--screenshot FILE.png]");

    std::string error;
    if (!screenshot.empty() && !checkWritable(screenshot, &error)) return report(kExitUsage, error);
    // The same checks as before a run: the property list first, and none of the module's code
    // runs unless the module is one this host can call.
    PropertyList properties;
    if (!readModuleProperties(args[0], &properties, &error)) return report(kExitFailed, error);
    if (!checkHostable(properties, &error)) return report(kExitFailed, args[0] + ": " + error);
    if (properties.hostEntryPoint() != "ENTRYPOINT")
        return report(kExitFailed, args[0] + ": its entry point is " + properties.hostEntryPoint() +
                                       "; this host calls ENTRYPOINT only");
    if (!haveDisplay())
        return report(kExitFailed, args[0] +
                                       ": the About box needs a display, and there is none "
                                       "(under Wine: set DISPLAY, e.g. to a virtual display from Xvfb)");
    auto module = host::PluginModule::load(args[0], &error);
    if (!module) return report(kExitFailed, error);

    Photographer job;
    job.path = screenshot;
    HANDLE thread = nullptr;
    if (!screenshot.empty()) thread = CreateThread(nullptr, 0, photograph, &job, 0, nullptr);

    host::FilterHost filterHost(*module);
    int16 answer = noErr;
    {
        // The box waits for its user: no time limit, but a crash is reported.
        ModuleWatch watch(displayText(properties.name), filterHost);
        watch.run([&] { answer = filterHost.call(filterSelectorAbout); }, 0, "no About box shown");
    }
    if (answer != noErr) {
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        return report(kExitFailed, args[0] + ": the About box could not be shown (the module answered " +
                                       describeResult(answer) + ")");
    }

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
        if (!job.saved) return report(kExitFailed, job.error);
        printf("%s\n", screenshot.c_str());
    }
    return kExitOk;
}

}  // namespace cli
