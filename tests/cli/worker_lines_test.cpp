// The lines between a batch and its worker processes, and the command line a worker is
// started with, against the system's own parsing of command lines.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "system_text.h"
#include "worker_lines.h"
#include "worker_process.h"

namespace {

TEST(WorkerLines, AnyFieldPassesAsItIs) {
    const std::vector<std::vector<std::string>> lines = {
        {"picture", "3", "0", "C:\\pictures\\a b.png", "Z:\\tmp\\out\\a b.png"},
        {"note", "tab\there, line\nend, return\rhere, backslash\\t not a tab"},
        {"failed", "1", ""},
        {"", "", ""},
        {"trailing backslash\\"},
        {"\\\\", "\\n", "\t\t"},
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
    };
    for (const auto& fields : lines) {
        const std::string line = cli::joinFields(fields);
        ASSERT_EQ(line.back(), '\n');
        const std::string body = line.substr(0, line.size() - 1);
        EXPECT_EQ(body.find('\n'), std::string::npos) << body;
        EXPECT_EQ(std::count(body.begin(), body.end(), '\t'), ptrdiff_t(fields.size() - 1)) << body;
        EXPECT_EQ(cli::splitFields(body), fields) << body;
    }
}

TEST(WorkerLines, LinesLongerThanOneReadAndADroppedUnfinishedLine) {
    const std::string sent = cli::joinFields({"ready"}) + cli::joinFields({"note", std::string(9000, 'x')}) +
                             cli::joinFields({"saved"}) + "wro";  // the writer ended in the middle of a line
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"vwl", 0, name), 0u);
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(file, sent.data(), DWORD(sent.size()), &wrote, nullptr));
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    cli::LineReader reader(file);
    std::vector<std::string> got;
    std::string line;
    while (reader.next(&line)) got.push_back(line);
    CloseHandle(file);
    EXPECT_EQ(got, (std::vector<std::string>{"ready", "note\t" + std::string(9000, 'x'), "saved"}));
}

// What the C runtime and the system make of the line: each argument back as it was.
TEST(WorkerCommandLine, EveryArgumentArrivesWhole) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\velloway-host.exe", L"batch-worker", L"1234", L"2"},
        {L"prog", L"a b", L"", L"\"quoted\"", L"tab\there"},
        {L"prog", L"C:\\a folder\\", L"ends\\\\", L"\\\\server\\share\\x.8bf"},
        {L"prog", L"back\\\"slash", L"\\\"", L"a\\\\\"b", L"\\"},
        {L"prog", L"Z:\\tmp\\\x00e9t\x00e9 \x65e5.png", L"--", L"-"},
    };
    for (const auto& args : cases) {
        const std::wstring line = cli::commandLine(args);
        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::wstring> back(parsed, parsed + count);
        LocalFree(parsed);
        EXPECT_EQ(back, args) << host::narrow(line);
    }
}

}  // namespace
