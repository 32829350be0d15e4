// Each module's property list, byte for byte: the header, seven properties at their offsets,
// and the filter-case table that tells a host where the filter may run.
#include <string.h>

#include "module_facts.h"
#include "module_fixture.h"

using namespace testing_support;

namespace {

// Builds the wanted resource by appending to one buffer. Numbers go in low byte first, so word(1)
// adds 01 00, whatever the byte order of the machine.
class Bytes {
public:
    void word(uint16_t v) { add({uint8_t(v), uint8_t(v >> 8)}); }
    void dword(uint32_t v) { add({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void text(const char* s, size_t n) { bytes_.insert(bytes_.end(), s, s + n); }
    void add(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b); }
    // A property: vendor '8BIM' and the key, both stored reversed, id 0, the length, the value.
    void property(const char* reversedKey, std::vector<uint8_t> value) {
        // A property takes 16 bytes of header plus its value: a 4-byte value makes 20 bytes. No
        // padding is added here, so callers pass values whose length is already a multiple of 4.
        text("MIB8", 4);
        text(reversedKey, 4);
        dword(0);
        dword(static_cast<uint32_t>(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Makes a counted string in a fixed 16-byte field: the length, the text, then zeros. "Velloway"
// gives 8, its eight letters and seven zeros. One byte goes to the count, so textBytes must not
// exceed 15.
std::vector<uint8_t> counted(uint8_t count, const char* text, size_t textBytes) {
    std::vector<uint8_t> v(16, 0);
    v[0] = count;
    memcpy(&v[1], text, textBytes);
    return v;
}

struct Expected {
    const char* module;
    const ModuleFacts* facts;  // null: not in module_facts.h, which fails its case
};

// Modules without facts stay in the list with a null pointer. Leaving them out would drop their
// cases silently instead of failing them.
std::vector<Expected> everyModule() {
    std::vector<Expected> out;
    for (const char* name : kModuleNames) out.push_back({name, factsOf(name)});
    return out;
}

class PropertyListTest : public ::testing::TestWithParam<Expected> {};

TEST_P(PropertyListTest, IsExactlyTheListAHostExpects) {
    const Expected& e = GetParam();
    ASSERT_NE(e.facts, nullptr) << e.module << " is not in module_facts.h";
    const uint8_t count = static_cast<uint8_t>(e.facts->menuNameLength);
    Bytes want;
    // Each offset is noted just before its property is appended, so the seven entries are where
    // the properties start.
    std::vector<size_t> offsets;
    want.word(1);
    want.dword(0);
    want.dword(7);
    offsets.push_back(want.size());
    want.property("dnik", {'M', 'F', 'B', '8'});
    offsets.push_back(want.size());
    want.property("eman", counted(count, e.facts->menuName, count));
    offsets.push_back(want.size());
    want.property("gtac", counted(8, "Velloway", 8));
    offsets.push_back(want.size());
    want.property("srev", {0x00, 0x00, 0x04, 0x00});
    offsets.push_back(want.size());
    // The entry's name, under 'wx86' for 32-bit hosts and '8664' for 64-bit ones.
    want.property(sizeof(void*) == 4 ? "68xw" : "4668",
                  {'E', 'N', 'T', 'R', 'Y', 'P', 'O', 'I', 'N', 'T', 0, 0});
    offsets.push_back(want.size());
    want.property("edom", {0x50, 0x00, 0x00, 0x00});
    offsets.push_back(want.size());
    std::vector<uint8_t> cases;
    // Each case takes four bytes, the first two holding the handling value. Cases 4 and 5 get 0
    // unless the module is a transparency filter, and every other case gets 1. Seven cases make 28
    // bytes.
    for (int filterCase = 1; filterCase <= 7; ++filterCase) {
        const bool editable = filterCase == 4 || filterCase == 5;
        const uint8_t handling = editable && !isTransparencyFilter(*e.facts) ? 0 : 1;
        cases.insert(cases.end(), {handling, handling, 0, 0});
    }
    want.property("icif", cases);

    // The header is 2 + 4 + 4 = 10 bytes. Adding 20, 32, 32, 20, 28 and 20 gives the later
    // offsets, and the last property's 16 + 28 bytes end the list at 206. This checks the
    // expectation itself before the module is compared with it.
    EXPECT_EQ(offsets, (std::vector<size_t>{10, 30, 62, 94, 114, 142, 162}));
    ASSERT_EQ(want.size(), 206u);
    const std::vector<uint8_t> got = module(e.module).propertyList();
    // Stops on a wrong length, so the loop below cannot index past the end of the wanted bytes.
    ASSERT_EQ(got.size(), 206u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want.bytes()[i]) << "byte " << i;
}

TEST_P(PropertyListTest, IsStoredUnderEnglishUnitedStates) {
    // Without this flag a module with no PIPL resource would pass, since the checks in the loop
    // would not run.
    bool found = false;
    for (const auto& r : module(GetParam().module).resources())
        if (r.type == "PIPL") {
            EXPECT_EQ(r.name, "#16000");
            EXPECT_EQ(r.language, 1033);
            found = true;
        }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(AllModules, PropertyListTest, ::testing::ValuesIn(everyModule()),
                         [](const ::testing::TestParamInfo<Expected>& i) {
                             // The module's name becomes the test case's name, which the test
                             // framework requires to be unique and made of letters, digits and
                             // underscores.
                             return std::string(i.param.module);
                         });

}  // namespace
