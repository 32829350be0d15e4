// Windows device names, told from file names by the rules the system itself applies: no
// Windows in it, so it builds natively too.
#include <algorithm>
#include <iterator>
#include <string>

#include "commands.h"
#include "file_access.h"

namespace cli {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return text;
}

// Where the last part of the path starts; both separators count, and a drive's colon.
size_t lastPartStart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

std::string deviceName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return path;  // device space
    std::string part = path.substr(lastPartStart(path));
    if (part.empty() && !path.empty() && path.back() == ':') {
        // "NUL:" names the device too: the colon ends the name.
        const std::string head = path.substr(0, path.size() - 1);
        part = head.substr(lastPartStart(head));
    }
    // The system reads a device name up to the first dot and ignores trailing spaces.
    const size_t dot = part.find('.');
    std::string base = upper(dot == std::string::npos ? part : part.substr(0, dot));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const fixed[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$", "CLOCK$"};
    const auto found =
        std::find_if(std::begin(fixed), std::end(fixed), [&base](const char* name) { return base == name; });
    if (found != std::end(fixed)) return *found;
    if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const std::string digit = base.substr(3);
        // 1 to 9, and the superscript digits the system also takes (UTF-8).
        if ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
            digit == "\xC2\xB2" || digit == "\xC2\xB3")
            return base;
    }
    return {};
}

bool checkNotDevice(const std::string& path, std::string* error) {
    const std::string device = deviceName(path);
    if (device.empty()) return true;
    return fail(error, path + ": names the Windows device " + device +
                           ", not a file (with any extension, in any folder); choose another name");
}

bool checkUsableName(const std::string& path, std::string* error) {
    if (!checkNotDevice(path, error)) return false;
    const std::string part = path.substr(lastPartStart(path));
    // "." and ".." name folders, which the callers refuse in their own words.
    if (part.empty() || part.find_first_not_of('.') == std::string::npos) return true;
    const char last = part.back();
    if (last != ' ' && last != '.') return true;
    return fail(error, "\"" + path + "\": Windows drops the " + (last == ' ' ? "spaces" : "dots") +
                           " at the end of a name and would use another file, so a name ending in " +
                           (last == ' ' ? "a space" : "a dot") + " cannot be used; rename the file");
}

}  // namespace cli
