// The command-line host's property-list reader on arbitrary bytes. libFuzzer hands over a copy
// of exactly `size` bytes, so AddressSanitizer stops any read outside them; what the reader
// refuses it must explain, and what it accepts must lie within the bytes, in order.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cli::PropertyList list;
    std::string error;
    if (!cli::parsePropertyList(data, size, &list, &error)) {
        FUZZ_REQUIRE(!error.empty(), "%zu bytes refused without a reason", size);
        return 0;
    }
    size_t end = 10;  // the list's header
    for (const cli::Property& p : list.properties) {
        FUZZ_REQUIRE(p.offset == end, "property at %zu, expected at %zu", p.offset, end);
        end = p.offset + 16 + p.value.size();
        FUZZ_REQUIRE(end <= size, "property at %zu ends at %zu, past %zu bytes", p.offset, end, size);
    }
    FUZZ_REQUIRE(!list.properties.empty(), "a list without properties accepted");
    error.clear();
    if (!cli::checkHostable(list, &error))
        FUZZ_REQUIRE(!error.empty(), "a list refused for hosting without a reason");
    for (int mode = -1; mode <= cli::kImageModeCount; ++mode) (void)list.acceptsMode(mode);
    for (int c = -1; c <= cli::kFilterCaseCount + 1; ++c) (void)list.acceptsCase(c);
    (void)cli::displayText(list.name);
    (void)cli::displayText(list.category);
    return 0;
}
