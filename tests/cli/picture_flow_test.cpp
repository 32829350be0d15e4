// The one picture path in pieces, without a Wine process per case: the file beside the output
// (never an existing file, also from many threads), the flow from source to sink as a host
// drives it, and a host over a flow that fails part-way, which must end the run with an error
// rather than feed the module or pose as a cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "call_ledger.h"
#include "file_access.h"
#include "filter_host.h"
#include "picture_codec.h"
#include "picture_flow.h"
#include "plugin_module.h"
#include "system_text.h"
#include "zlib.h"

namespace {

// A folder of its own for each test, removed with everything in it.
class Folder {
public:
    Folder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int serial = 0;
        path_ = host::narrow(base) + "velloway-flow-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        CreateDirectoryW(host::widen(path_).c_str(), nullptr);
    }
    ~Folder() {
        for (const std::string& name : names()) DeleteFileW(host::widen(file(name)).c_str());
        RemoveDirectoryW(host::widen(path_).c_str());
    }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(host::widen(path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return out;
        do {
            const std::string name = host::narrow(found.cFileName);
            if (name != "." && name != "..") out.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

std::string contents(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!cli::readFileBytes(path, 1 << 30, &bytes, &error)) return "(unreadable: " + error + ")";
    return std::string(bytes.begin(), bytes.end());
}

void put(const std::string& path, const std::string& text) {
    std::string error;
    ASSERT_TRUE(cli::replaceFile(path, text.data(), text.size(), &error)) << error;
}

TEST(ReadingFileTest, ReadInPiecesAndAgainFromTheStartRefusedInReadFileBytesWords) {
    Folder folder;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += char('a' + i % 23);
    put(folder.file("in.bin"), text);
    cli::ReadingFile file;
    std::string error;
    ASSERT_TRUE(file.open(folder.file("in.bin"), 1 << 30, &error)) << error;
    EXPECT_EQ(file.size(), text.size());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first read" : "after the rewind");
        std::string read;
        uint8_t piece[777];
        size_t got = 0;
        do {
            ASSERT_TRUE(file.read(piece, sizeof piece, &got, &error)) << error;
            read.append(reinterpret_cast<const char*>(piece), got);
        } while (got != 0);
        EXPECT_EQ(read, text);
        ASSERT_TRUE(file.rewind(&error)) << error;
    }
    // What cannot be opened is refused as the whole read refuses it.
    const std::string refused[][2] = {{folder.file("in.bin"), "100"},
                                      {folder.file("missing.png"), "1073741824"},
                                      {folder.file(""), "1073741824"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c[0]);
        const uint64_t limit = std::stoull(c[1]);
        std::vector<uint8_t> bytes;
        std::string whole;
        EXPECT_FALSE(cli::readFileBytes(c[0], limit, &bytes, &whole));
        EXPECT_FALSE(file.open(c[0], limit, &error));
        EXPECT_EQ(error, whole);
        EXPECT_NE(error.find(c[0]), std::string::npos) << error;
    }
    // A refused open leaves nothing open to read from.
    uint8_t byte = 0;
    size_t got = 1;
    EXPECT_FALSE(file.read(&byte, 1, &got, &error));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file.rewind(&error));
}

TEST(ReplacingFileTest, NeverOpensAnExistingFileAsItsTemporary) {
    // The next names this process would take, made first as a user's files (or leftovers): each
    // is passed over and left as it was, and the output is the new bytes.
    Folder folder;
    cli::ReplacingFile probe;
    std::string error;
    ASSERT_TRUE(probe.open(folder.file("out.bin"), &error)) << error;
    const std::vector<std::string> made = folder.names();
    ASSERT_EQ(made.size(), 1u);
    probe.discard();
    const std::string prefix = "~velloway-part-" + std::to_string(GetCurrentProcessId()) + "-";
    ASSERT_EQ(made[0].rfind(prefix, 0), 0u) << made[0];
    const unsigned serial = unsigned(std::stoul(made[0].substr(prefix.size())));
    std::vector<std::string> users;
    for (unsigned n = serial + 1; n <= serial + 40; ++n) {
        users.push_back(prefix + std::to_string(n) + ".tmp");
        put(folder.file(users.back()), "a user's file " + std::to_string(n));
    }
    put(folder.file("out.bin"), "the new output");
    EXPECT_EQ(contents(folder.file("out.bin")), "the new output");
    for (unsigned n = serial + 1; n <= serial + 40; ++n)
        EXPECT_EQ(contents(folder.file(prefix + std::to_string(n) + ".tmp")),
                  "a user's file " + std::to_string(n));
    users.push_back("out.bin");
    std::sort(users.begin(), users.end());
    EXPECT_EQ(folder.names(), users);
}

TEST(ReplacingFileTest, ThreadsWritingAtOnceEachGetTheirOwnFile) {
    Folder folder;
    std::vector<std::thread> threads;
    std::vector<std::string> failures(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string text = "picture " + std::to_string(t) + "-" + std::to_string(i);
                std::string error;
                cli::ReplacingFile file;
                if (!file.open(folder.file("out" + std::to_string(t) + ".bin"), &error) ||
                    !file.write(text.data(), text.size(), &error) || !file.commit(&error))
                    failures[t] = error;
            }
        });
    for (std::thread& t : threads) t.join();
    std::vector<std::string> want;
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(failures[t], "") << t;
        EXPECT_EQ(contents(folder.file("out" + std::to_string(t) + ".bin")),
                  "picture " + std::to_string(t) + "-24");
        want.push_back("out" + std::to_string(t) + ".bin");
    }
    EXPECT_EQ(folder.names(), want);  // nothing temporary left
}

// A picture whose every byte is known: channel c of pixel (x, y) is (x * 7 + y * 13 + c * 31) % 256.
pictures::Picture pattern(int32_t width, int32_t height, int32_t planes) {
    pictures::Picture p;
    p.width = width;
    p.height = height;
    p.planes = planes;
    p.pixels.resize(size_t(width) * height * planes);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < planes; ++c)
                p.pixels[(size_t(y) * width + x) * planes + c] = uint8_t((x * 7 + y * 13 + c * 31) % 256);
    return p;
}

void writePicture(const std::string& path, const pictures::Picture& picture, pictures::Format format) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(pictures::encodePicture(picture, pictures::PictureInfo(), format, &bytes, &error)) << error;
    ASSERT_TRUE(cli::replaceFile(path, bytes.data(), bytes.size(), &error)) << error;
}

pictures::Picture readPicture(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    pictures::Picture out;
    pictures::PictureInfo info;
    EXPECT_TRUE(cli::readFileBytes(path, 1 << 30, &bytes, &error)) << error;
    EXPECT_TRUE(pictures::decodePicture(bytes.data(), bytes.size(), &out, &info, &error)) << error;
    return out;
}

TEST(PictureFlowTest, RowsFlowFromSourceToSinkAsAHostHandsThemOver) {
    // Each format in and out, every plane handed and the alpha kept back: a host's steps (the
    // rows asked for in order, changed, passed on) give the picture with exactly those changes.
    struct Case {
        pictures::Format in, out;
        int32_t planes, handed;
    } cases[] = {
        {pictures::Format::Png, pictures::Format::Png, 3, 3},
        {pictures::Format::Png, pictures::Format::Bmp, 4, 4},
        {pictures::Format::Bmp, pictures::Format::Png, 3, 3},
        {pictures::Format::Tga, pictures::Format::Tga, 4, 4},
        {pictures::Format::Png, pictures::Format::Png, 4, 3},
        {pictures::Format::Png, pictures::Format::Png, 2, 1},
        {pictures::Format::Bmp, pictures::Format::Tga, 1, 1},
    };
    // Decoded as the host asks, and on a thread of its own ahead of the module.
    enum Mode { kAsAsked, kAhead };
    for (const Case& c : cases)
        for (Mode mode : {kAsAsked, kAhead}) {
            SCOPED_TRACE(std::string(pictures::formatName(c.in)) + " -> " + pictures::formatName(c.out) +
                         ", " + std::to_string(c.planes) + " planes, " + std::to_string(c.handed) +
                         " handed, mode " + std::to_string(mode));
            Folder folder;
            const pictures::Picture picture = pattern(37, 29, c.planes);
            const std::string in = folder.file(std::string("in.") + pictures::formatName(c.in));
            const std::string out = folder.file(std::string("out.") + pictures::formatName(c.out));
            writePicture(in, picture, c.in);
            cli::PictureFlow flow;
            std::string error;
            ASSERT_TRUE(flow.open(in, &error)) << error;
            EXPECT_EQ(flow.width(), 37);
            EXPECT_EQ(flow.height(), 29);
            EXPECT_EQ(flow.planes(), c.planes);
            flow.handPlanes(c.handed);
            ASSERT_TRUE(flow.startOutput(out, c.out, &error)) << error;
            if (mode == kAhead) flow.decodeAhead();
            // Two rows under way at a time, as a row driver with a one-row look-ahead keeps them.
            for (int32 y = 0; y < 29; ++y) {
                uint8_t* row = flow.row(y);
                ASSERT_NE(row, nullptr) << y;
                ASSERT_NE(flow.row(std::min(y + 1, 28)), nullptr) << y;
                for (int32 x = 0; x < 37; ++x) row[x * c.handed] = uint8_t(255 - row[x * c.handed]);
                flow.passRowsAbove(y);
                EXPECT_EQ(flow.row(y - 1), nullptr) << "a row passed on is gone";
            }
            EXPECT_FALSE(flow.failed()) << flow.failure();
            ASSERT_TRUE(flow.finish(&error)) << error;
            const pictures::Picture written = readPicture(out);
            pictures::Picture want = picture;
            for (size_t i = 0; i < size_t(37) * 29; ++i)
                want.pixels[i * c.planes] = uint8_t(255 - want.pixels[i * c.planes]);
            EXPECT_EQ(written.planes, c.planes);
            EXPECT_TRUE(written.pixels == want.pixels);
            EXPECT_EQ(folder.names().size(), 2u);  // the input and the output, nothing beside them
        }
}

TEST(PictureFlowTest, AHostHoldingMoreRowsThanTheDecodersWindowIsFedThemAll) {
    // Rows as wide as the interface allows, so that the decoder's window is a few dozen rows: a
    // host that asks for a taller area at once (every row, none passed on) gets every row.
    Folder folder;
    const pictures::Picture picture = pattern(32767, 150, 4);
    const std::string in = folder.file("wide.png");
    writePicture(in, picture, pictures::Format::Png);
    cli::PictureFlow flow;
    std::string error;
    ASSERT_TRUE(flow.open(in, &error)) << error;
    ASSERT_TRUE(flow.startOutput(folder.file("out.png"), pictures::Format::Png, &error)) << error;
    flow.decodeAhead();
    std::vector<uint8_t*> rows;
    for (int32 y = 0; y < 150; ++y) rows.push_back(flow.row(y));
    for (int32 y = 0; y < 150; ++y) {
        ASSERT_NE(rows[size_t(y)], nullptr) << y;
        EXPECT_EQ(memcmp(rows[size_t(y)], picture.pixels.data() + size_t(y) * 32767 * 4, size_t(32767) * 4),
                  0)
            << y;
    }
    flow.passRowsAbove(150);
    ASSERT_TRUE(flow.finish(&error)) << error;
    EXPECT_TRUE(readPicture(folder.file("out.png")).pixels == picture.pixels);
}

// A PNG whose structure holds (every chunk whole, every checksum right) but whose picture data
// is damaged half-way through: the damage comes after the first rows.
std::string damagedPng(const Folder& folder, int32_t width, int32_t height) {
    pictures::Picture picture = pattern(width, height, 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] ^= uint8_t(i * 2654435761u >> 24);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(
        pictures::encodePicture(picture, pictures::PictureInfo(), pictures::Format::Png, &bytes, &error));
    const uint8_t idat[] = {'I', 'D', 'A', 'T'};
    const size_t at = size_t(std::search(bytes.begin(), bytes.end(), idat, idat + 4) - bytes.begin());
    EXPECT_LT(at, bytes.size());
    const uint32_t length = uint32_t(bytes[at - 4]) << 24 | uint32_t(bytes[at - 3]) << 16 |
                            uint32_t(bytes[at - 2]) << 8 | bytes[at - 1];
    for (size_t i = at + 4 + length / 2; i < at + 4 + length / 2 + 64; ++i) bytes[i] ^= 0x5A;
    const uint32_t crc = uint32_t(crc32(0, bytes.data() + at, uInt(length + 4)));
    for (int i = 0; i < 4; ++i) bytes[at + 4 + length + i] = uint8_t(crc >> (24 - 8 * i));
    const std::string path = folder.file("damaged.png");
    EXPECT_TRUE(cli::replaceFile(path, bytes.data(), bytes.size(), &error)) << error;
    return path;
}

TEST(PictureFlowTest, APictureDamagedPartWayHasAStatusAndWritesNothing) {
    Folder folder;
    const std::string in = damagedPng(folder, 300, 200);
    put(folder.file("out.png"), "the previous output");
    cli::PictureFlow flow;
    std::string error;
    ASSERT_TRUE(flow.open(in, &error)) << error;
    ASSERT_TRUE(flow.startOutput(folder.file("out.png"), pictures::Format::Png, &error)) << error;
    ASSERT_NE(flow.row(0), nullptr);
    int32 y = 0;
    while (y < 200 && flow.row(y) != nullptr) flow.passRowsAbove(++y);
    EXPECT_LT(y, 200);
    EXPECT_TRUE(flow.failed());
    EXPECT_NE(flow.failure().find(in + ": "), std::string::npos) << flow.failure();
    EXPECT_EQ(flow.row(y), nullptr) << "no row of zeros once it has failed";
    EXPECT_FALSE(flow.finish(&error));
    EXPECT_EQ(error, flow.failure());
    EXPECT_EQ(contents(folder.file("out.png")), "the previous output");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"damaged.png", "out.png"}));
}

TEST(FilterHostStreamTest, ARunItCannotFeedEndsWithAnErrorNotACancel) {
    // Rowveil through the host over a flow whose picture breaks off: advanceState answers the
    // error once the rows cannot be had, the abort callback never says cancel, the run ends
    // with the error and the module is not called on to the end.
    Folder folder;
    const std::string in = damagedPng(folder, 300, 200);
    std::string error;
    std::unique_ptr<host::PluginModule> module =
        host::PluginModule::load(std::string(VELLOWAY_PLUGIN_DIR) + "Rowveil.8bf", &error);
    ASSERT_TRUE(module) << error;
    cli::PictureFlow flow;
    ASSERT_TRUE(flow.open(in, &error)) << error;
    ASSERT_TRUE(flow.startOutput(folder.file("out.png"), pictures::Format::Png, &error)) << error;
    host::ledger().clearCalls();
    host::RunOutcome outcome;
    {
        host::FilterHost filterHost(*module);
        host::Image image;
        image.width = flow.width();
        image.height = flow.height();
        image.planes = 3;
        filterHost.setImage(std::move(image), filterCaseFlatImageNoSelection);
        filterHost.streamRows(&flow);
        outcome = filterHost.run();
        EXPECT_TRUE(filterHost.violations.empty()) << filterHost.violations[0];
        EXPECT_TRUE(filterHost.rowsFailed());
    }
    EXPECT_EQ(outcome.result, host::kHostRowsFailed);
    EXPECT_TRUE(flow.failed());
    int failedAdvances = 0, cancels = 0;
    for (const host::Call& call : host::ledger().calls()) {
        if (call.op == host::Op::AdvanceState && call.ret == host::kHostRowsFailed) ++failedAdvances;
        if (call.op == host::Op::AdvanceState && call.ret != noErr && call.ret != host::kHostRowsFailed)
            ADD_FAILURE() << "advanceState answered " << call.ret;
        if (call.op == host::Op::Abort && call.ret != 0) ++cancels;
    }
    EXPECT_EQ(failedAdvances, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(flow.finish(&error));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"damaged.png"}));
}

}  // namespace

// A stream that decodes ahead knows of the damage before the module asks for the row: the rows
// above it are still handed over, and the run ends when the module asks for the first row it
// cannot have, at that advanceState, whatever the decoding's timing.
class FailedAhead : public host::RowStream {
public:
    FailedAhead(int32 width, int32 rows) : rows_(size_t(rows), std::vector<uint8_t>(size_t(width) * 3, 7)) {}
    uint8_t* row(int32 y) override {
        asked = std::max(asked, y);
        return y >= passed_ && size_t(y) < rows_.size() ? rows_[size_t(y)].data() : nullptr;
    }
    void passRowsAbove(int32 y) override { passed_ = std::max(passed_, y); }
    bool failed() const override { return true; }
    int32 asked = -1;

private:
    std::vector<std::vector<uint8_t>> rows_;
    int32 passed_ = 0;
};

TEST(FilterHostStreamTest, AStreamFailedAheadEndsTheRunAtTheFirstRowItCannotHand) {
    std::string error;
    std::unique_ptr<host::PluginModule> module =
        host::PluginModule::load(std::string(VELLOWAY_PLUGIN_DIR) + "Rowveil.8bf", &error);
    ASSERT_TRUE(module) << error;
    for (int32 good : {1, 37, 150}) {
        SCOPED_TRACE(good);
        FailedAhead stream(64, good);
        host::ledger().clearCalls();
        host::RunOutcome outcome;
        {
            host::FilterHost filterHost(*module);
            host::Image image;
            image.width = 64;
            image.height = 200;
            image.planes = 3;
            filterHost.setImage(std::move(image), filterCaseFlatImageNoSelection);
            filterHost.streamRows(&stream);
            outcome = filterHost.run();
            EXPECT_TRUE(filterHost.violations.empty()) << filterHost.violations[0];
        }
        EXPECT_EQ(outcome.result, host::kHostRowsFailed);
        EXPECT_GE(stream.asked, good) << "the module was stopped before it asked for a missing row";
        std::vector<int> advances;
        for (const host::Call& call : host::ledger().calls())
            if (call.op == host::Op::AdvanceState) advances.push_back(call.ret);
        ASSERT_FALSE(advances.empty());
        EXPECT_EQ(advances.back(), host::kHostRowsFailed);
        EXPECT_EQ(std::count(advances.begin(), advances.end(), int(host::kHostRowsFailed)), 1);
    }
}
