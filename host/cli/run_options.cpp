/*
 * Turns the arguments of a run into a RunOptions in one pass from left to right, collecting
 * everything that is not an option as a file name. Option values go through the small parsers
 * above the loop, which write their result only once the whole text has been accepted. The options
 * are filled as they are met, so after a false return they may be partly set and should not be
 * used. rectFits stands apart because it needs the picture's size, which the arguments do not
 * tell.
 */
#include "run_options.h"
#include "commands.h"

#include <algorithm>
#include <numeric>

#include "host_profile.h"

namespace cli {

namespace {

bool allDigits(const std::string& text) {
    // Signs, blanks and the empty string are refused here, so a parsed number is never negative.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number of at most 9 digits, so it cannot overflow.
bool parseCount(const std::string& text, int32_t* out) {
    // The largest text let through, 999999999, is below the int32_t limit of 2147483647.
    if (!allDigits(text) || text.size() > 9) return false;
    *out = std::accumulate(text.begin(), text.end(), int32_t(0),
                           [](int32_t value, char c) { return value * 10 + (c - '0'); });
    return true;
}

// The filter interface counts pixels in 16-bit coordinates.
const int32_t kLargestCoordinate = 32767;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lies outside 0 to 15, so callers can test for a bad digit with < 0.
    return -1;
}

}  // namespace

bool parseRect(const std::string& text, AreaRect* out, std::string* error) {
    int32_t values[4];
    std::string parts[4];
    size_t start = 0;
    // Splits and checks the shape of all four parts before any value is read, so a wrong shape and
    // a number out of range get different messages.
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        parts[i] = text.substr(start, last || comma == std::string::npos ? std::string::npos : comma - start);
        // The first three parts must end at a comma and the fourth must not: "1,2,3" fails at the
        // third part, "1,2,3,4,5" at the fourth.
        if (last != (comma == std::string::npos) || !allDigits(parts[i]))
            return fail(error, "--rect wants X,Y,W,H (four whole numbers), not \"" + text + "\"");
        start = comma + 1;
    }
    static const char* const names[4] = {"X", "Y", "W", "H"};
    // The parts are known to be digits by now, so parseCount can only refuse one for having more
    // than 9 of them.
    for (int i = 0; i < 4; ++i)
        if (!parseCount(parts[i], &values[i]) || values[i] > kLargestCoordinate)
            return fail(error, "--rect " + text + ": " + names[i] + " " + parts[i] +
                                   " is out of range (pictures have at most " +
                                   std::to_string(kLargestCoordinate) + " pixels a side)");
    // Only the size must be above zero; X and Y may be 0, the first column and row.
    if (values[2] == 0 || values[3] == 0)
        return fail(error, "--rect " + text + " is empty: width and height must be at least 1");
    *out = {values[0], values[1], values[2], values[3]};
    return true;
}

bool parseSeconds(const std::string& text, uint32_t* out, std::string* error) {
    int32_t value = 0;
    if (!parseCount(text, &value) || value == 0)
        return fail(error, "--timeout wants whole seconds, at least 1, not \"" + text + "\"");
    *out = uint32_t(value);
    return true;
}

bool parseColour(const std::string& text, uint8_t out[3], std::string* error) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6)
        return fail(error, "--background wants RRGGBB (six hex digits), not \"" + text + "\"");
    // Collected apart from `out`, so a bad later pair leaves the caller's colour as it was.
    uint8_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hexDigit(digits[2 * i]), lo = hexDigit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return fail(error, "--background wants RRGGBB (six hex digits), not \"" + text + "\"");
        // Two digits make one byte: "#FF8000" gives 255, 128, 0.
        rgb[i] = uint8_t(hi << 4 | lo);
    }
    for (int i = 0; i < 3; ++i) out[i] = rgb[i];
    return true;
}

bool rectFits(const AreaRect& rect, int32_t width, int32_t height, std::string* error) {
    // The corner is tested first, so the subtractions leave at least 1. In a picture 640 wide, x
    // 600 with width 40 fits and 41 does not.
    if (rect.x >= width || rect.y >= height || rect.width > width - rect.x || rect.height > height - rect.y)
        return fail(error, "--rect " + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                               std::to_string(rect.width) + "," + std::to_string(rect.height) +
                               " does not fit in the " + std::to_string(width) + "x" +
                               std::to_string(height) + " picture");
    return true;
}

bool parseRunOptions(const std::vector<std::string>& args, RunOptions* out, std::string* error) {
    *out = RunOptions{};
    std::vector<std::string> files;
    std::vector<std::string> given;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" even a second "--" or "--rect" is a file name.
        if (optionsEnded) {
            files.push_back(a);
            continue;
        }
        if (a == "--") {  // the end of the options: names after it may begin with '-'
            optionsEnded = true;
            continue;
        }
        // Values are skipped together with their option and never get here: in "--trace --rect"
        // the second word is the trace's file name.
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            // A second value would silently override the first.
            if (std::any_of(given.begin(), given.end(), [&a](const std::string& g) { return g == a; }))
                return fail(error, a + " given twice; give it once");
            given.push_back(a);
        }
        // An option that reads args[++i] below must be in this list, or as the last argument it
        // would read past the end.
        const bool takesValue =
            a == "--rect" || a == "--background" || a == "--timeout" || a == "--trace" || a == "--host";
        if (takesValue && i + 1 == args.size()) return fail(error, a + " wants a value");
        if (a == "--rect") {
            if (!parseRect(args[++i], &out->rect, error)) return false;
            out->hasRect = true;
        } else if (a == "--background") {
            if (!parseColour(args[++i], out->background, error)) return false;
        } else if (a == "--timeout") {
            if (!parseSeconds(args[++i], &out->timeoutSeconds, error)) return false;
        } else if (a == "--trace") {
            out->trace = args[++i];
        } else if (a == "--host") {
            out->hostProfile = args[++i];
            // Looked up at once, so a mistyped profile fails before any file is opened.
            if (host::findHostProfile(out->hostProfile) == nullptr)
                return fail(error, "--host " + out->hostProfile +
                                       ": no such host profile; velloway-host hosts lists them");
        } else if (a == "--protect-transparency") {
            out->protectTransparency = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return fail(error, "unknown option " + a);
        } else {
            // A name with a single dash, such as "-in.png", also lands here; only two dashes make
            // an option.
            files.push_back(a);
        }
    }
    if (files.size() != 3)
        return fail(error,
                    "run wants PLUGIN.8bf IN OUT, got " + std::to_string(files.size()) + " file name(s)");
    out->plugin = files[0];
    out->input = files[1];
    out->output = files[2];
    return true;
}

}  // namespace cli
