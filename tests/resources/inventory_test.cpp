// Each module carries exactly its resources, all in US English, and the resources that modules
// share are the same bytes in each.
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module_facts.h"
#include "module_fixture.h"

using namespace testing_support;

namespace {

// 1033 is 0x0409, the language identifier Windows builds from primary language 9 (English) and
// sublanguage 1 (United States).
constexpr WORD kUsEnglish = 1033;

// A module absent from the table records a failure and still yields a usable reference, so callers
// can read its fields without a null check. The zeroed fallback is static because the reference
// outlives the call.
const ModuleFacts& factsFor(const std::string& module) {
    static const ModuleFacts missing = {};
    const ModuleFacts* facts = factsOf(module);
    EXPECT_NE(facts, nullptr) << module << " is not in module_facts.h";
    return facts ? *facts : missing;
}

bool editsTransparency(const std::string& module) { return isTransparencyFilter(factsFor(module)); }

// "TYPE/NAME" of every resource a module should carry, numbered ones as "#N". Anything else,
// a version resource, manifest, menu or accelerator table included, fails the comparison.
std::vector<std::string> expectedResources(const std::string& module) {
    // Types and names are spelled as resources() reports them: #2 bitmap, #3 icon, #5 dialog, #6
    // string block, #14 icon group. A string block's number is the string's number / 16 + 1, so
    // 16000 gives 1001, 16990 gives 1062 and 16992 gives 1063.
    std::vector<std::string> out = {
        "PIPL/#16000", "#5/ABOUTBOX", "#5/NOT_ENOUGH_MEMORY",
        "#5/SORRY3",   "#2/#105",     "#2/#118",
        "#2/#127",     "#6/#1001",    "#6/#1062",
        "#6/#1063",  // strings 16000, 16990-16991, 16992-16993
        "#14/#148",    "#3/#1",       "#3/#2",
    };
    out.push_back("#2/#" + std::to_string(factsFor(module).description.id));
    if (editsTransparency(module)) {
        out.push_back("#5/REFUSAL1");
        out.push_back("#5/REFUSAL2");
    }
    // Both lists are sorted before they are compared, so the order of enumeration does not matter.
    // A vector keeps duplicates, so a resource listed twice fails where a set would hide it.
    std::sort(out.begin(), out.end());
    return out;
}

class InventoryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(InventoryTest, CarriesExactlyItsResourcesInUsEnglish) {
    std::vector<std::string> found;
    for (const auto& r : module(GetParam()).resources()) {
        found.push_back(r.type + "/" + r.name);
        EXPECT_EQ(r.language, kUsEnglish) << r.type << "/" << r.name;
        EXPECT_GT(r.size, 0u) << r.type << "/" << r.name;
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expectedResources(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Modules, InventoryTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

// One resource to compare across modules. The label names the row in failure messages, and the
// flag limits it to modules for which editsTransparency is true, since the others have no such
// dialog.
struct Shared {
    LPCSTR type;
    LPCSTR name;
    const char* label;
    bool transparencyFiltersOnly;
};

TEST(SharedResources, AreTheSameBytesInEveryModuleThatCarriesThem) {
    const Shared shared[] = {
        {RT_BITMAP, MAKEINTRESOURCEA(105), "logo", false},
        {RT_BITMAP, MAKEINTRESOURCEA(118), "web address", false},
        {RT_BITMAP, MAKEINTRESOURCEA(127), "maker's name", false},
        {RT_ICON, MAKEINTRESOURCEA(1), "icon 1", false},
        {RT_ICON, MAKEINTRESOURCEA(2), "icon 2", false},
        {RT_GROUP_ICON, MAKEINTRESOURCEA(148), "icon group", false},
        {RT_DIALOG, "NOT_ENOUGH_MEMORY", "NOT_ENOUGH_MEMORY", false},
        {RT_DIALOG, "SORRY3", "SORRY3", false},
        {RT_DIALOG, "REFUSAL1", "REFUSAL1", true},
        {RT_DIALOG, "REFUSAL2", "REFUSAL2", true},
        {RT_STRING, MAKEINTRESOURCEA(1062), "strings 16990-16991", false},
        {RT_STRING, MAKEINTRESOURCEA(1063), "strings 16992-16993", false},
    };
    for (const auto& s : shared) {
        SCOPED_TRACE(s.label);
        // The first module that carries the resource supplies the reference bytes, and each later
        // one is compared with it. Both variables start afresh for every row.
        std::vector<uint8_t> first;
        std::string firstModule;
        for (const char* name : kModuleNames) {
            if (s.transparencyFiltersOnly && !editsTransparency(name)) continue;
            const auto bytes = module(name).resource(s.type, s.name);
            // This also keeps first.empty() meaning that no module has been read yet, because
            // empty bytes never get as far as becoming the reference.
            ASSERT_FALSE(bytes.empty()) << name;
            if (first.empty()) {
                first = bytes;
                firstModule = name;
            } else {
                EXPECT_TRUE(bytes == first) << name << " differs from " << firstModule;
            }
        }
    }
}

}  // namespace
