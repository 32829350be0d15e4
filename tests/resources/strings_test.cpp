// The string table: three blocks of sixteen, with the About text (16000) and the four message
// strings (16990 to 16993) in their places and every other string of those blocks empty.
#include <windows.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "resource_formats.h"

using namespace testing_support;

namespace {

std::string aboutText(const std::string& module) {
    const std::string notice =
        "Copyright 2026 Velloway\nAll rights reserved.\n\n"
        "A plug-in filter for Adobe Photoshop.";
    if (module == "Swapeye" || module == "Lumafold") return module + "\n" + notice;
    return module + "\n\nVersion 1.98\n" + notice;
}

struct Block {
    int first;  // the number of the block's first string
    std::vector<std::pair<int, std::string>> strings;
};

std::vector<Block> expectedBlocks(const std::string& module) {
    return {
        {16000, {{16000, aboutText(module)}}},
        {16976,
         {{16990, "An integer is required between ^1 and ^2."},
          {16991, "A decimal number is required between ^1 and ^2."}}},
        {16992,
         {{16992, "This plug-in requires Adobe Photoshop ^1 or later functionality."},
          {16993, "This plug-in is incompatible with this version of the host program."}}},
    };
}

class StringTableTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StringTableTest, HoldsItsStringsInThreeBlocks) {
    for (const Block& block : expectedBlocks(GetParam())) {
        SCOPED_TRACE("block of " + std::to_string(block.first));
        // Windows keeps strings n to n+15 (n a multiple of 16) in block n/16 + 1.
        const auto bytes = module(GetParam()).resource(RT_STRING, MAKEINTRESOURCEA(block.first / 16 + 1));
        ASSERT_FALSE(bytes.empty());
        std::vector<std::string> got;
        std::string error;
        ASSERT_TRUE(resource_formats::parseStringBlock(bytes, &got, &error)) << error;
        std::vector<std::string> want(16);
        for (const auto& s : block.strings) want[s.first - block.first] = s.second;
        EXPECT_EQ(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, StringTableTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

}  // namespace
