// A filter module's property list (resource "PIPL"): the bytes a host reads, before running any
// of the module's code, to learn what the module is, what it is called and what it accepts.
// Parsing is pure and bounds-checked: malformed bytes give an error, never a read past the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace cli {

// Four-character codes are stored as little-endian 32-bit integers: 'kind' is the bytes "dnik".
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
std::string fourCCText(uint32_t code);

const uint32_t kVendorAdobe = fourCC("8BIM");
const uint32_t kKindFilter = fourCC("8BFM");

// One entry of the filter-case table. Handling 0 means the module cannot filter the case;
// 1 means straight data; the higher values ask the host to mat or zap transparent pixels.
struct FilterCaseEntry {
    uint8_t inputHandling = 0;
    uint8_t outputHandling = 0;
    uint8_t flags = 0;
    uint8_t reserved = 0;
    bool accepted() const { return inputHandling != 0 && outputHandling != 0; }
};

const int kFilterCaseCount = 7;  // cases 1 to 7

struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    size_t offset = 0;  // of the property's header within the list
    std::vector<uint8_t> value;
};

struct PropertyList {
    std::vector<Property> properties;  // every property, in stored order

    // Decoded from the first property of each key with the vendor '8BIM'.
    bool hasKind = false;
    uint32_t kind = 0;
    std::string name;      // the counted bytes, as stored (they may end in blanks or zeros)
    std::string category;  // likewise
    bool hasVersion = false;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    std::string entryPoint;    // 'wx86': the export a 32-bit x86 host calls
    std::string entryPoint64;  // '8664': the export an x64 host calls
    bool hasModes = false;
    uint16_t modeFlags = 0;  // bit 15 - imageMode set for each mode accepted
    bool hasFilterCases = false;
    std::array<FilterCaseEntry, kFilterCaseCount> filterCases{};

    // What a host does without the property: any mode; without a case table, every case
    // except the two that hand the module a layer's transparency to edit.
    bool acceptsMode(int imageMode) const;
    bool acceptsCase(int filterCase) const;
    const FilterCaseEntry* caseEntry(int filterCase) const;  // null when there is no table
    // The entry this build of the host calls: 'wx86' in a 32-bit build, '8664' in an x64 one.
    const std::string& hostEntryPoint() const { return sizeof(void*) == 8 ? entryPoint64 : entryPoint; }
};

// "32-bit x86" or "x64": what this build of the host is.
const char* hostArchitecture();

// A counted string as a menu shows it: up to the first zero byte, trailing blanks dropped.
std::string displayText(const std::string& counted);

// Fills `out` and returns true, or returns false with a one-line reason.
bool parsePropertyList(const uint8_t* bytes, size_t size, PropertyList* out, std::string* error);

// Whether this host can offer the module as a filter: kind '8BFM', a name and a category,
// interface version at most 4.0, and an entry point for the host's architecture. False with
// the reason.
bool checkHostable(const PropertyList& list, std::string* error);

// Image modes by `imageMode` number, for display: "Grayscale", "RGB", ...
const char* imageModeName(int imageMode);
const int kImageModeCount = 16;

}  // namespace cli
