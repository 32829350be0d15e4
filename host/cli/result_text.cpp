#include "result_text.h"

#include "host_api.h"

namespace cli {

std::string describeResult(int code) {
    const std::string number = std::to_string(code);
    switch (code) {
    case noErr:
        return number + " (no error)";
    case memFullErr:
        return number + " (out of memory)";
    case userCanceledErr:
        return number + " (cancelled)";
    case filterBadParameters:
        return number + " (bad parameters)";
    case errScratchUnavailable:
        return number + " (its working memory was not available)";
    case errAboutBoxNotShown:
        return number + " (its About box could not be shown)";
    }
    // A positive code says the module has told the user already; a negative one is the API's.
    if (code > 0) return number + " (an error the filter reports itself)";
    return number + " (an error of the filter interface)";
}

}  // namespace cli
