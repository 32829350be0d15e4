// The property-list reader against the four real modules and against damaged lists. Every
// damaged list sits at the very end of readable memory, so a read past its end crashes the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "guarded_memory.h"
#include "module_file.h"
#include "property_list.h"

namespace {

using cli::PropertyList;

// The folder and the name are joined with nothing between them, so VELLOWAY_PLUGIN_DIR must end in
// a separator.
std::string pluginPath(const std::string& name) { return std::string(VELLOWAY_PLUGIN_DIR) + name + ".8bf"; }

// EXPECT doesn't stop the helper, so after a failed read the caller still gets a list, possibly an
// empty one.
PropertyList readReal(const std::string& name) {
    PropertyList list;
    std::string error;
    EXPECT_TRUE(cli::readModuleProperties(pluginPath(name), &list, &error)) << error;
    return list;
}

// The raw bytes of a real module's list, for damaging.
std::vector<uint8_t> realBytes() {
    // Loading as a data file maps the module without running its code, which is enough to reach
    // its resources.
    HMODULE module = LoadLibraryExA(pluginPath("Swapeye").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(module, nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(16000), "PIPL");
    EXPECT_NE(found, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    // The copy must be made before FreeLibrary, as the resource's bytes live in the module's
    // mapping.
    std::vector<uint8_t> out(bytes, bytes + SizeofResource(module, found));
    FreeLibrary(module);
    return out;
}

// Parses a copy of `bytes` whose last byte is the last readable one.
bool parseGuarded(const std::vector<uint8_t>& bytes, PropertyList* list, std::string* error) {
    uint8_t* block = host::guardedAlloc(bytes.size(), 0);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
    const bool ok = cli::parsePropertyList(block, bytes.size(), list, error);
    // The block is gone when this returns, yet callers go on to use the list, so the list can't
    // keep pointers into the bytes it was parsed from.
    host::guardedFree(block, bytes.size());
    return ok;
}

// Writes the lowest byte first, as the list stores its numbers. It doesn't check bounds: at + 3
// must lie inside bytes.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Offsets within the real list: the seven properties start at 10, 30, 62, 94, 114, 142, 162;
// a property's length word is 12 bytes in and its value 16 bytes in.
const size_t kPropertyStarts[7] = {10, 30, 62, 94, 114, 142, 162};
// These name entries of the table above. The kind, at 10, and the category, at 62, are written as
// plain numbers in the tests.
const size_t kName = 30, kVersion = 94, kEntry = 114, kModes = 142, kCases = 162;

// What differs between the modules: the stored name with any padding it counts, and whether cases
// 4 and 5 are accepted.
struct RealModule {
    const char* file;
    std::string countedName;
    bool editableCases;
};

// Reads all four modules and compares every field. The padded names are built with an explicit
// length, since a plain literal would end at the zero; displayText must then bring them back to
// the file's name.
TEST(PropertyListTest, ReadsEachRealModule) {
    const RealModule modules[] = {
        {"Swapeye", std::string("Swapeye \0", 9), false},
        {"Lumafold", std::string("Lumafold\0", 9), false},
        {"Checkerveil", "Checkerveil", true},
        {"Rowveil", "Rowveil", true},
    };
    for (const RealModule& m : modules) {
        SCOPED_TRACE(m.file);
        const PropertyList list = readReal(m.file);
        // This has to be an ASSERT, because the loop below indexes seven entries.
        ASSERT_EQ(list.properties.size(), 7u);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(list.properties[i].offset, kPropertyStarts[i]);
        EXPECT_TRUE(list.hasKind);
        EXPECT_EQ(list.kind, 0x3842464Du);  // '8BFM'
        EXPECT_EQ(list.name, m.countedName);
        EXPECT_EQ(cli::displayText(list.name), m.file);
        EXPECT_EQ(list.category, "Velloway");
        EXPECT_TRUE(list.hasVersion);
        EXPECT_EQ(list.versionMajor, 4);
        EXPECT_EQ(list.versionMinor, 0);
        // Each build names its entry for its own architecture only.
        EXPECT_EQ(list.hostEntryPoint(), "ENTRYPOINT");
        // Each empty() counts as 0 or 1, so a sum of 1 means exactly one of the two names is set.
        EXPECT_EQ(list.entryPoint.empty() + list.entryPoint64.empty(), 1);
        EXPECT_TRUE(list.hasModes);
        // Mode 0 is the highest of 16 bits, so mode 1 is 0x4000 and mode 3 is 0x1000, which
        // together make 0x5000.
        EXPECT_EQ(list.modeFlags, 0x5000);
        for (int mode = 0; mode < cli::kImageModeCount; ++mode)
            EXPECT_EQ(list.acceptsMode(mode), mode == 1 || mode == 3) << "mode " << mode;
        ASSERT_TRUE(list.hasFilterCases);
        for (int c = 1; c <= 7; ++c) {
            const bool editable = c == 4 || c == 5;
            const bool accepted = !editable || m.editableCases;
            EXPECT_EQ(list.acceptsCase(c), accepted) << "case " << c;
            // caseEntry can return null when a list has no case table; the ASSERT above makes the
            // dereference valid.
            const cli::FilterCaseEntry& e = *list.caseEntry(c);
            EXPECT_EQ(e.inputHandling, accepted ? 1 : 0) << "case " << c;
            EXPECT_EQ(e.outputHandling, accepted ? 1 : 0) << "case " << c;
            EXPECT_EQ(e.flags, 0);
            EXPECT_EQ(e.reserved, 0);
        }
        // Cases run from 1 to 7, so the numbers on either side must be refused and not looked up.
        EXPECT_FALSE(list.acceptsCase(0));
        EXPECT_FALSE(list.acceptsCase(8));
        std::string error;
        EXPECT_TRUE(cli::checkHostable(list, &error)) << error;
    }
}

// Cuts the list at every length from 0 to 205 bytes. The whole list is parsed first, to show that
// the cut alone causes the error.
TEST(PropertyListTest, EveryTruncationIsAnError) {
    const std::vector<uint8_t> whole = realBytes();
    ASSERT_EQ(whole.size(), 206u);
    PropertyList list;
    std::string error;
    ASSERT_TRUE(parseGuarded(whole, &list, &error)) << error;
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
        // Clearing the text first makes sure that the message checked below comes from this cut.
        error.clear();
        EXPECT_FALSE(parseGuarded(cut, &list, &error)) << size << " bytes";
        EXPECT_FALSE(error.empty()) << size << " bytes";
    }
}

// One 32-bit value to write over a good list, and a piece of the error it must cause.
struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    const char* expected;  // part of the error
};

TEST(PropertyListTest, DamagedListsAreErrors) {
    // The header is a 16-bit word at 0, a version at 2 and the property count at 6. The case table
    // holds 7 * 4 = 28 bytes, so a length of 32 ends at 162 + 16 + 32 = 210, past 206, and 24
    // leaves six entries. The wrapping length would take 46 + 0xFFFFFFFF round to 45 in 32 bits
    // and seem to fit. In 0x61775310 the low byte, 16, is the name's count, but only 15 bytes
    // follow it in the 16-byte value.
    const Damage damages[] = {
        {"zero properties", 6, 0, "no properties"},
        {"one property more than stored", 6, 8, "runs past the end"},
        {"a count near 2^32", 6, 0xFFFFFFFF, "runs past the end"},
        {"the first length running past the end", 10 + 12, 0x7FFFFFF0, "past the end"},
        {"the last length four bytes too long", kCases + 12, 32, "past the end"},
        {"a length that wraps round", kName + 12, 0xFFFFFFFF, "past the end"},
        {"a leading word other than 1", 0, 2, "not 1"},  // the version stays 0
        {"an unknown list version", 2, 1, "version"},
        {"a name counting past its value", kName + 16, 0x61775310, "counts 16 bytes"},
        {"a case table shorter than seven entries", kCases + 12, 24, "fewer than seven"},
    };
    const std::vector<uint8_t> whole = realBytes();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = whole;
        put32(bytes, d.at, d.value);
        PropertyList list;
        std::string error;
        EXPECT_FALSE(parseGuarded(bytes, &list, &error));
        EXPECT_NE(error.find(d.expected), std::string::npos) << error;
    }
}

TEST(PropertyListTest, EntryNameWithoutTerminatorIsAnError) {
    std::vector<uint8_t> bytes = realBytes();
    // The value is 12 bytes long, so these twelve letters fill it and leave no zero inside it.
    memcpy(&bytes[kEntry + 16], "ENTRYPOINTXY", 12);
    PropertyList list;
    std::string error;
    EXPECT_FALSE(parseGuarded(bytes, &list, &error));
    EXPECT_NE(error.find("no terminating zero"), std::string::npos) << error;
}

// One four-byte change that leaves the list readable but makes the module one the host must not
// offer.
struct HostableCase {
    const char* what;
    size_t at;
    const char* bytes;  // four bytes written at `at`
    const char* expected;
};

TEST(PropertyListTest, WhatAHostRefusesToOffer) {
    // Keys are stored with their bytes reversed, so these read as wx86 and 8664. Each build picks
    // the key of the architecture it isn't.
    const char* otherArchitectureKey = sizeof(void*) == 8 ? "68xw" : "4668";
    // A property starts with its vendor, then its key at 4 and its value at 16. The version's low
    // half is the minor number, so bytes 1, 0, 4, 0 mean 4.1. The last two rows do the same damage
    // and check two parts of one message.
    const HostableCase cases[] = {
        {"another kind", 10 + 16, "MAB8", "its kind is '8BAM'"},
        {"the kind under another vendor", 10, "XXXX", "has no kind"},
        {"an empty name", kName + 16, "\0wap", "no name"},
        {"an empty category", 62 + 16, "\0Vel", "no category"},
        {"interface version 4.1", kVersion + 16, "\1\0\4\0", "above 4.0"},
        {"interface version 5.0", kVersion + 16, "\0\0\5\0", "above 4.0"},
        {"an entry for the other architecture only", kEntry + 4, otherArchitectureKey, "no entry point"},
        {"the other host is named", kEntry + 4, otherArchitectureKey,
         sizeof(void*) == 8 ? "a 32-bit x86 filter: run it with the 32-bit host (velloway-host.sh --x86)"
                            : "an x64 filter: run it with the 64-bit host"},
    };
    const std::vector<uint8_t> whole = realBytes();
    for (const HostableCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        // Four bytes are copied whatever they hold; a string copy would stop at the zeros in some
        // rows.
        memcpy(&bytes[c.at], c.bytes, 4);
        PropertyList list;
        std::string error;
        // Parsing has to succeed, so that the refusal below comes from checkHostable and not from
        // a broken list.
        ASSERT_TRUE(parseGuarded(bytes, &list, &error)) << error;
        EXPECT_FALSE(cli::checkHostable(list, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(PropertyListTest, MissingModesAndCasesTakeTheHostDefaults) {
    std::vector<uint8_t> bytes = realBytes();
    // Unknown keys are skipped and not treated as errors, so renaming a key makes its property
    // count as missing.
    memcpy(&bytes[kModes + 4], "xxxx", 4);
    memcpy(&bytes[kCases + 4], "yyyy", 4);
    PropertyList list;
    std::string error;
    ASSERT_TRUE(parseGuarded(bytes, &list, &error)) << error;
    EXPECT_FALSE(list.hasModes);
    EXPECT_FALSE(list.hasFilterCases);
    // The real list refuses modes 0 and 4, so accepting them here shows that the default has taken
    // over.
    EXPECT_TRUE(list.acceptsMode(0));
    EXPECT_TRUE(list.acceptsMode(4));
    EXPECT_EQ(list.caseEntry(1), nullptr);
    // Without a table the host still refuses cases 4 and 5, as a module has to ask for those
    // itself.
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(list.acceptsCase(c), c != 4 && c != 5) << "case " << c;
}

// Text ends at the first zero, then trailing blanks go: "Swapeye ", a zero and its 9-byte length
// give "Swapeye".
TEST(PropertyListTest, DisplayTextStopsAtZeroAndDropsBlanks) {
    EXPECT_EQ(cli::displayText(std::string("Swapeye \0", 9)), "Swapeye");
    EXPECT_EQ(cli::displayText(std::string("A\0B", 3)), "A");
    EXPECT_EQ(cli::displayText("  "), "");
    EXPECT_EQ(cli::fourCCText(cli::fourCC("8BIM")), "8BIM");
}

}  // namespace
