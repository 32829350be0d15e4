/*
 * Turns the bytes of a property list into a PropertyList, then answers what this host can do with
 * it. parsePropertyList works in two passes: the first walks the records and keeps each one with
 * its bytes, the second hands the first record of each key from the host's vendor to decode, which
 * fills the named fields. A damaged record therefore fails the parse before any field is decoded.
 * checkHostable and the accepts methods read only those fields and their has flags, so they need a
 * list whose parse returned true.
 */
#include "property_list.h"
#include "commands.h"

namespace cli {

namespace {

const size_t kHeaderBytes = 10;     // int16 1, int32 version, int32 count
const size_t kPropertyHeader = 16;  // vendor, key, id, length

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t readU32(const uint8_t* p) {
    // Each byte is widened before its shift: a plain uint8_t becomes an int, which a top byte of
    // 0x80 or more shifted by 24 would overflow. Reading by bytes also allows unaligned addresses,
    // and the first record already starts at byte 10.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string keyText(uint32_t key) { return "'" + fourCCText(key) + "'"; }

// A count byte and that many bytes, all inside the value.
bool readCounted(const Property& p, std::string* out, std::string* error) {
    if (p.value.empty()) return fail(error, "property " + keyText(p.key) + " is empty");
    const size_t count = p.value[0];
    // The count byte itself takes one place: a 5-byte value may count up to 4. Bytes after the
    // counted ones are ignored.
    if (count + 1 > p.value.size())
        return fail(error, "property " + keyText(p.key) + " counts " + std::to_string(count) +
                               " bytes but holds " + std::to_string(p.value.size() - 1));
    out->assign(reinterpret_cast<const char*>(p.value.data() + 1), count);
    return true;
}

// Each length is checked before the matching flag is set, so a true flag means decoded data. Keys
// not named here succeed and stay only in the properties list.
bool decode(const Property& p, PropertyList* list, std::string* error) {
    const std::vector<uint8_t>& v = p.value;
    const std::string key = keyText(p.key);
    if (p.key == fourCC("kind")) {
        if (v.size() < 4) return fail(error, "property " + key + " is shorter than 4 bytes");
        list->hasKind = true;
        list->kind = readU32(v.data());
    } else if (p.key == fourCC("name")) {
        return readCounted(p, &list->name, error);
    } else if (p.key == fourCC("catg")) {
        return readCounted(p, &list->category, error);
    } else if (p.key == fourCC("vers")) {
        if (v.size() < 4) return fail(error, "property " + key + " is shorter than 4 bytes");
        const uint32_t version = readU32(v.data());
        list->hasVersion = true;
        // The major number is in the high half: 0x00040000 reads as 4.0.
        list->versionMajor = uint16_t(version >> 16);
        list->versionMinor = uint16_t(version & 0xFFFF);
    } else if (p.key == fourCC("wx86") || p.key == fourCC("8664")) {
        // The search stops at the end of the value, so a missing zero is an error and not a longer
        // read. A zero in first place gives an empty entry, which checkHostable treats like an
        // absent one.
        size_t end = 0;
        while (end < v.size() && v[end] != 0) ++end;
        if (end == v.size()) return fail(error, "property " + key + " has no terminating zero");
        std::string& entry = p.key == fourCC("wx86") ? list->entryPoint : list->entryPoint64;
        entry.assign(reinterpret_cast<const char*>(v.data()), end);
    } else if (p.key == fourCC("mode")) {
        if (v.size() < 2) return fail(error, "property " + key + " is shorter than 2 bytes");
        list->hasModes = true;
        // Bytes 60 00 give 0x6000, which accepts modes 1 and 2.
        list->modeFlags = uint16_t(v[0] << 8 | v[1]);  // the flag word is stored high byte first
    } else if (p.key == fourCC("fici")) {
        if (v.size() < 4 * kFilterCaseCount)
            return fail(error, "property " + key + " holds " + std::to_string(v.size()) +
                                   " bytes, fewer than seven 4-byte entries");
        list->hasFilterCases = true;
        // The entry for case i + 1 starts at byte 4 * i, so case 4 is bytes 12 to 15. The check
        // above guarantees 28 bytes; further ones are ignored.
        for (int i = 0; i < kFilterCaseCount; ++i)
            list->filterCases[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
    }
    return true;
}

}  // namespace

const char* hostArchitecture() { return sizeof(void*) == 8 ? "x64" : "32-bit x86"; }

std::string fourCCText(uint32_t code) {
    std::string out;
    // Starts at the highest byte, where fourCC puts the first character. Unprintable bytes become
    // '?', so the text has four characters for any code and can go into a message.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        out += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return out;
}

std::string displayText(const std::string& counted) {
    // The cut at the zero comes first, or blanks in front of it would survive: "Blur", two blanks,
    // a zero and more bytes give "Blur". Without a zero, find returns npos and the whole string is
    // kept.
    std::string out = counted.substr(0, counted.find('\0'));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool parsePropertyList(const uint8_t* bytes, size_t size, PropertyList* out, std::string* error) {
    *out = PropertyList{};
    if (size < kHeaderBytes)
        return fail(error, "the property list is " + std::to_string(size) +
                               " bytes long, shorter than its 10-byte header");
    if (readU16(bytes) != 1)
        return fail(error, "the property list starts with " + std::to_string(readU16(bytes)) + ", not 1");
    if (readU32(bytes + 2) != 0)
        return fail(error, "unknown property-list version " + std::to_string(readU32(bytes + 2)));
    // The count only limits the loop and reserves no memory, so a huge one ends with an error at
    // the first header that does not fit.
    const uint32_t count = readU32(bytes + 6);
    if (count == 0) return fail(error, "the property list holds no properties");

    size_t at = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "property " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Here `at` never exceeds `size`, so the subtraction cannot wrap. Both checks in this loop
        // keep it that way.
        if (size - at < kPropertyHeader)
            return fail(error, which + " at byte " + std::to_string(at) + " runs past the end (" +
                                   std::to_string(size) + " bytes)");
        Property p;
        p.offset = at;
        p.vendor = readU32(bytes + at);
        p.key = readU32(bytes + at + 4);
        p.id = int32_t(readU32(bytes + at + 8));
        const uint32_t length = readU32(bytes + at + 12);
        at += kPropertyHeader;
        // Compared with what is left, because at + length could wrap where size_t has 32 bits. In
        // a 40-byte list the first value starts at 26: length 14 fits, 15 fails.
        if (length > size - at)
            return fail(error, which + " (" + keyText(p.key) + ") has length " + std::to_string(length) +
                                   ", past the end of the list");
        p.value.assign(bytes + at, bytes + at + length);
        // The next header follows the value directly, with no padding skipped.
        at += length;
        out->properties.push_back(std::move(p));
    }

    // Hosts read only their own vendor's properties, the first of each key.
    std::vector<uint32_t> seen;
    for (const Property& p : out->properties) {
        if (p.vendor != kVendorAdobe) continue;
        bool repeat = false;
        for (uint32_t key : seen) repeat = repeat || key == p.key;
        if (repeat) continue;
        // Marked before decoding: a malformed first property fails the whole list, and a later one
        // with the same key never replaces it.
        seen.push_back(p.key);
        if (!decode(p, out, error)) return false;
    }
    return true;
}

// The kind is tested first, so a module of another kind is told that and not that its name is
// missing.
bool checkHostable(const PropertyList& list, std::string* error) {
    if (!list.hasKind) return fail(error, "not a filter module: its property list has no kind");
    if (list.kind != kKindFilter)
        return fail(error, "not a filter module: its kind is '" + fourCCText(list.kind) + "', not '8BFM'");
    if (displayText(list.name).empty()) return fail(error, "the filter has no name");
    if (displayText(list.category).empty()) return fail(error, "the filter has no category");
    // A list without a version passes. 3.9 and 4.0 pass, 4.1 and 5.0 do not.
    if (list.hasVersion && (list.versionMajor > 4 || (list.versionMajor == 4 && list.versionMinor > 0)))
        return fail(error, "the filter wants interface version " + std::to_string(list.versionMajor) + "." +
                               std::to_string(list.versionMinor) + ", above 4.0");
    if (list.hostEntryPoint().empty()) {
        std::string why =
            std::string("the filter names no entry point for ") + hostArchitecture() + " Windows";
        // The other build of this host can run it: say which.
        if (sizeof(void*) == 8 && !list.entryPoint.empty())
            why += "; it is a 32-bit x86 filter: run it with the 32-bit host (velloway-host.sh --x86)";
        else if (sizeof(void*) == 4 && !list.entryPoint64.empty())
            why += "; it is an x64 filter: run it with the 64-bit host (velloway-host.sh without --x86)";
        return fail(error, why);
    }
    return true;
}

bool PropertyList::acceptsMode(int imageMode) const {
    // The range check also keeps the shift below within 0 to 15.
    if (imageMode < 0 || imageMode >= kImageModeCount) return false;
    // Mode 0 is the top bit, 0x8000, and mode 3 is 0x1000.
    return !hasModes || (modeFlags & (0x8000u >> imageMode)) != 0;
}

const FilterCaseEntry* PropertyList::caseEntry(int filterCase) const {
    if (!hasFilterCases || filterCase < 1 || filterCase > kFilterCaseCount) return nullptr;
    // Cases count from 1 and the array from 0. The pointer leads into this list and is valid only
    // as long as the list is.
    return &filterCases[filterCase - 1];
}

bool PropertyList::acceptsCase(int filterCase) const {
    if (filterCase < 1 || filterCase > kFilterCaseCount) return false;
    // A table, when present, decides alone; the default below is only for lists without one.
    if (const FilterCaseEntry* entry = caseEntry(filterCase)) return entry->accepted();
    return filterCase != 4 && filterCase != 5;
}

const char* imageModeName(int imageMode) {
    // The position is the mode number, so the order must not change: names[3] is "RGB".
    static const char* const names[kImageModeCount] = {
        "Bitmap", "Grayscale",    "Indexed",          "RGB",      "CMYK",   "HSL",
        "HSB",    "Multichannel", "Duotone",          "Lab",      "Gray16", "RGB48",
        "Lab48",  "CMYK64",       "DeepMultichannel", "Duotone16"};
    return imageMode >= 0 && imageMode < kImageModeCount ? names[imageMode] : "unknown";
}

}  // namespace cli
