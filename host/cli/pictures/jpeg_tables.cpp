// A guard in front of stb's JPEG reader for two faults of its own (found by fuzzing).
#include "codecs.h"

namespace pictures {

namespace {

// stb's JPEG reader (v2.27, as Debian ships it) trusts two things it should check: it builds
// each Huffman table into room for 256 codes without checking the sixteen counts that precede
// it (a table that counts more writes past its arrays), and it decodes a scan with whatever
// memory a table slot holds when the file has not defined that table yet (reads far outside).
// Every table and scan stb could read is found here first, the way stb walks the file: marker
// segments by their length, entropy-coded data up to the next marker. A JPEG with either fault
// is refused; any other damage is left for stb to report.
class JpegTables {
public:
    JpegTables(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // False with the reason when a table counts too many codes, or (with `scans`) when a scan
    // uses a table not defined before it.
    bool fit(bool scans, std::string* error) {
        if (!startsWithImageStart()) return true;  // not what stb reads as JPEG
        while (at_ < size_) {
            if (bytes_[at_] != 0xFF) {  // padding between segments, which stb steps over
                ++at_;
                continue;
            }
            while (at_ < size_ && bytes_[at_] == 0xFF) ++at_;
            if (at_ >= size_) break;
            const uint8_t marker = bytes_[at_++];
            if (marker == 0xD9) break;  // end of image
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
            const size_t start = at_;
            const size_t length = word();
            if (marker == 0xC4 && !huffmanTablesFit(start, length, error)) return false;
            if (marker == 0xC2) progressive_ = true;
            if (marker == 0xDA && scans && !scanTablesDefined(start, error)) return false;
            at_ = start + length;
            if (marker == 0xDA) skipEntropyCodedData();
        }
        return true;
    }

private:
    uint8_t byte() { return at_ < size_ ? bytes_[at_++] : 0; }  // stb reads 0 past the end
    size_t word() {
        const size_t high = byte();
        return high << 8 | byte();
    }

    bool startsWithImageStart() {
        if (size_ < 2 || bytes_[0] != 0xFF) return false;
        while (at_ < size_ && bytes_[at_] == 0xFF) ++at_;
        return at_ < size_ && bytes_[at_++] == 0xD8;
    }

    // The tables of one segment, read as stb reads them: while the length lasts, a class and
    // slot byte, sixteen counts, then as many symbols as they add up to.
    bool huffmanTablesFit(size_t start, size_t length, std::string* error) {
        at_ = start + 2;
        long left = long(length) - 2;
        while (left > 0 && at_ < size_) {
            const uint8_t slot = byte();  // class (0 DC, 1 AC) and number
            if (slot >> 4 <= 1 && (slot & 15) <= 3) defined_ |= 1u << ((slot >> 4) * 4 + (slot & 15));
            size_t codes = 0;
            for (int i = 0; i < 16; ++i) codes += byte();
            if (codes > 256)
                return fail(error, "cannot decode the picture (a JPEG Huffman table of " +
                                       std::to_string(codes) + " codes; at most 256 fit)");
            at_ += codes;
            left -= long(17 + codes);
        }
        return true;
    }

    // The tables a scan decodes with, as stb chooses them: DC and AC of each component in a
    // sequential picture; in a progressive one, DC for a first DC scan, AC for an AC scan.
    bool scanTablesDefined(size_t start, std::string* error) {
        at_ = start + 2;
        const int components = byte();
        unsigned needed = 0;
        std::vector<uint8_t> selectors;
        for (int i = 0; i < components; ++i) {
            byte();  // component id
            selectors.push_back(byte());
        }
        const uint8_t spectralStart = byte();
        byte();  // spectral end
        const uint8_t approximation = byte();
        const bool dc = !progressive_ || (spectralStart == 0 && approximation >> 4 == 0);
        const bool ac = !progressive_ || spectralStart != 0;
        for (uint8_t selector : selectors) {
            if (selector >> 4 > 3 || (selector & 15) > 3) return true;  // stb refuses the scan
            if (dc) needed |= 1u << (selector >> 4);
            if (ac) needed |= 1u << (4 + (selector & 15));
        }
        if ((needed & ~defined_) != 0)
            return fail(error,
                        "cannot decode the picture (a JPEG scan uses a Huffman table the file "
                        "has not defined)");
        return true;
    }

    // Up to the next marker: a 0xFF followed by 0 is a data byte, by a restart marker part of
    // the scan.
    void skipEntropyCodedData() {
        while (at_ + 1 < size_) {
            if (bytes_[at_] == 0xFF && bytes_[at_ + 1] != 0x00 &&
                !(bytes_[at_ + 1] >= 0xD0 && bytes_[at_ + 1] <= 0xD7))
                return;
            ++at_;
        }
        at_ = size_;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool progressive_ = false;
    unsigned defined_ = 0;  // bit 4 * class + number for each table defined so far
};

}  // namespace

bool jpegTablesFit(const uint8_t* bytes, size_t size, std::string* error) {
    return JpegTables(bytes, size).fit(false, error);
}

bool jpegTablesSafe(const uint8_t* bytes, size_t size, std::string* error) {
    return JpegTables(bytes, size).fit(true, error);
}

}  // namespace pictures
