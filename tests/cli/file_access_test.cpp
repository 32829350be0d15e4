// Device names and system errors as the command-line host words them, without Wine processes:
// each table row is one name or one error a user can meet.
#include <gtest/gtest.h>
#include <windows.h>

#include "file_access.h"
#include "system_text.h"

namespace {

TEST(DeviceNameTest, DevicesInEverySpelling) {
    struct Case {
        const char* path;
        const char* device;
    } cases[] = {
        {"nul", "NUL"},
        {"NUL", "NUL"},
        {"nul.png", "NUL"},
        {"Nul.tar.gz", "NUL"},
        {"con", "CON"},
        {"CON.bmp", "CON"},
        {"prn", "PRN"},
        {"aux.png", "AUX"},
        {"com1.png", "COM1"},
        {"COM9", "COM9"},
        {"lpt1", "LPT1"},
        {"Lpt5.jpg", "LPT5"},
        {"conin$", "CONIN$"},
        {"CONOUT$.txt", "CONOUT$"},
        {"clock$", "CLOCK$"},
        {"dir/nul.png", "NUL"},
        {"C:\\pictures\\aux.png", "AUX"},
        {"Z:/x/y/com3.tga", "COM3"},
        {"C:nul", "NUL"},
        {"nul .png", "NUL"},
        {"nul:", "NUL"},
        {"com\xC2\xB9.png", "COM\xC2\xB9"},
        {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::deviceName(c.path), c.device) << c.path;
        std::string error;
        EXPECT_FALSE(cli::checkNotDevice(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        // The message has to hold both the path as the user typed it and the device it stands for.
        EXPECT_NE(error.find(std::string("names the Windows device ") + c.device), std::string::npos)
            << error;
    }
}

// Only the last part of a path counts, and only what precedes its dot, so nul/x.png and a.nul are
// ordinary files. A port needs exactly one digit from 1 to 9, which rules out com, com0 and com10.
TEST(DeviceNameTest, NamesThatOnlyLookAlike) {
    const char* files[] = {"null.png",  "nully",       "com10.png",     "com0.png",  "lpt0",
                           "lptx.png",  "console.png", "auxiliary.png", "prn-1.png", "my nul.png",
                           "nul/x.png", "conx",        "a.nul",         "",          "com"};
    for (const char* path : files) {
        EXPECT_EQ(cli::deviceName(path), "") << path;
        std::string error;
        EXPECT_TRUE(cli::checkNotDevice(path, &error)) << path << ": " << error;
    }
}

TEST(SystemTextTest, CommonErrorsInWords) {
    struct Case {
        DWORD code;
        const char* words;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "no such file"},                  // 2
        {ERROR_PATH_NOT_FOUND, "no such folder"},                // 3
        {ERROR_ACCESS_DENIED, "access denied"},                  // 5
        {ERROR_SHARING_VIOLATION, "in use by another program"},  // 32
        {ERROR_FILE_EXISTS, "already exists"},                   // 80
        {ERROR_DISK_FULL, "the disk is full"},                   // 112
        {ERROR_HANDLE_DISK_FULL, "the disk is full"},            // 39
        {ERROR_INVALID_NAME, "not a valid file name"},           // 123
        {ERROR_ALREADY_EXISTS, "already exists"},                // 183
        {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},    // 206
        {ERROR_WRITE_PROTECT, "the disk is write-protected"},    // 19
        {ERROR_MOD_NOT_FOUND, "a library it needs is missing"},  // 126
    };
    // The whole text must match here, so these common errors carry no number, unlike the rare ones
    // below.
    for (const Case& c : cases) EXPECT_EQ(host::systemErrorText(c.code), c.words) << c.code;
}

TEST(SystemTextTest, RareErrorsKeepTheSystemsWordsAndTheNumber) {
    const std::string text = host::systemErrorText(ERROR_NETWORK_BUSY);  // 54
    EXPECT_NE(text.find("(Windows error 54)"), std::string::npos) << text;
    // At least four characters must come before the number. A missing number would pass this line,
    // as npos is large, but the line above catches that.
    EXPECT_GT(text.find("(Windows error"), 3u) << "words come first: " << text;
}

TEST(SystemTextTest, Utf8RoundTrip) {
    const std::string names[] = {"plain.png", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.png",
                                 "\xE6\x97\xA5\xE6\x9C\xAC.png", "\xF0\x9F\x93\xB7 emoji.png", ""};
    // The camera sign lies above U+FFFF and takes two wchar_t units on Windows, so a conversion
    // that works unit by unit would break it.
    for (const std::string& name : names) EXPECT_EQ(host::narrow(host::widen(name)), name);
    // Checks the value in between, which a round trip alone can't: D1 84 decodes to 0x11 * 64 + 4
    // = 0x444.
    EXPECT_EQ(host::widen("\xD1\x84"), std::wstring(1, wchar_t(0x0444)));
}

}  // namespace
