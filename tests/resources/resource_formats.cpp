/*
 * Parses resource bytes into plain structures by pulling fields in file order through one
 * bounds-checked cursor. The first failure sticks: later reads return zeros and move nothing, so a
 * parser can read a whole record and test for failure once, at the loop condition and at the end.
 * Each parser resets its output first and returns false with a message on failure, when the output
 * may hold a partly read record. Callers must therefore test the result before they use the
 * output.
 */
#include "resource_formats.h"

#include <string.h>

namespace resource_formats {

namespace {

constexpr uint32_t kSetFont = 0x40;  // DS_SETFONT

// Keeps a reference to the bytes rather than a copy, so they must outlive the reader. An empty
// error_ means no failure so far.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    size_t offset() const { return offset_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    template <typename T>
    T read(const char* what) {
        T value{};
        if (failed()) return value;
        // A read must fit completely: 4 bytes at offset 10 of a 12-byte resource would end at 14,
        // so it fails and the offset stays at 10.
        if (offset_ + sizeof(T) > bytes_.size()) {
            fail(std::string(what) + " runs past the end");
            return value;
        }
        // Copying avoids a misaligned access, since fields can start at any offset. The value
        // takes the machine's byte order, which on Windows matches the little-endian resources.
        memcpy(&value, bytes_.data() + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }

    // Zero-terminated UTF-16 text, narrowed to ASCII.
    std::string text(const char* what) {
        std::string out;
        for (;;) {
            const uint16_t unit = read<uint16_t>(what);
            // The failure test ends the loop on text without a terminator, and a zero unit ends it
            // normally with the terminator consumed.
            if (failed() || unit == 0) return out;
            if (unit > 0x7F) {
                fail(std::string(what) + " holds a character outside ASCII");
                return out;
            }
            out += static_cast<char>(unit);
        }
    }

    // The first word decides the form: 0 means absent, 0xFFFF means that an ordinal follows, and
    // anything else starts a name. The words FFFF 0080 give "#128".
    std::string nameOrOrdinal(const char* what) {
        const uint16_t first = read<uint16_t>(what);
        if (failed() || first == 0x0000) return {};
        if (first == 0xFFFF) return "#" + std::to_string(read<uint16_t>(what));
        // The word just read is the name's first character, so step back and let text() read it
        // again.
        offset_ -= sizeof(uint16_t);
        return text(what);
    }

    void skip(size_t count, const char* what) {
        if (failed()) return;
        if (offset_ + count > bytes_.size()) {
            fail(std::string(what) + " runs past the end");
            return;
        }
        offset_ += count;
    }

    // Rounds up to a multiple of 4 from the start of the resource: 45 becomes 48 and 48 stays.
    // This may pass the end of the bytes, which the next read then reports.
    void alignToDword() { offset_ = (offset_ + 3) & ~size_t(3); }

    void fail(const std::string& why) {
        // Keeps only the first reason, with the offset at that moment, so follow-on failures
        // cannot hide the cause.
        if (error_.empty()) error_ = why + " (at byte " + std::to_string(offset_) + ")";
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t offset_ = 0;
    std::string error_;
};

// Writes the message only on failure. After success the caller's string is left as it was.
bool finish(const Reader& r, std::string* error) {
    if (r.failed()) *error = r.error();
    return !r.failed();
}

}  // namespace

bool parseDialogTemplate(const std::vector<uint8_t>& bytes, DialogTemplate* out, std::string* error) {
    Reader r(bytes);
    *out = DialogTemplate{};
    out->style = r.read<uint32_t>("style");
    // An extended template starts with the words 1 (version) and 0xFFFF (signature).
    if (out->style == 0xFFFF0001u) {
        *error = "an extended dialog template (DLGTEMPLATEEX)";
        return false;
    }
    out->exStyle = r.read<uint32_t>("extended style");
    const uint16_t count = r.read<uint16_t>("control count");
    out->x = r.read<int16_t>("x");
    out->y = r.read<int16_t>("y");
    out->cx = r.read<int16_t>("width");
    out->cy = r.read<int16_t>("height");
    out->menu = r.nameOrOrdinal("menu");
    out->windowClass = r.nameOrOrdinal("class");
    out->caption = r.text("caption");
    if (out->style & kSetFont) {
        out->pointSize = r.read<uint16_t>("point size");
        out->font = r.text("font name");
    }
    // Each control starts on a 4-byte boundary, and the alignment comes before the control rather
    // than after it. Padding behind the last one is thus not counted in bytesUsed. The failure
    // test stops a large false count from adding thousands of empty controls.
    for (uint16_t k = 0; k < count && !r.failed(); ++k) {
        r.alignToDword();
        DialogControl c;
        c.style = r.read<uint32_t>("control style");
        c.exStyle = r.read<uint32_t>("control extended style");
        c.x = r.read<int16_t>("control x");
        c.y = r.read<int16_t>("control y");
        c.cx = r.read<int16_t>("control width");
        c.cy = r.read<int16_t>("control height");
        c.id = r.read<uint16_t>("control id");
        c.windowClass = r.nameOrOrdinal("control class");
        c.text = r.nameOrOrdinal("control text");
        c.creationDataSize = r.read<uint16_t>("creation data size");
        r.skip(c.creationDataSize, "creation data");
        out->controls.push_back(c);
    }
    // Trailing bytes are not an error here, unlike in the other two parsers. The caller can
    // compare this with the size of the resource.
    out->bytesUsed = r.offset();
    return finish(r, error);
}

std::string windowClassName(const std::string& windowClass) {
    static const struct {
        const char* ordinal;
        const char* name;
    } predefined[] = {{"#128", "BUTTON"},  {"#129", "EDIT"},      {"#130", "STATIC"},
                      {"#131", "LISTBOX"}, {"#132", "SCROLLBAR"}, {"#133", "COMBOBOX"}};
    for (const auto& p : predefined)
        if (windowClass == p.ordinal) return p.name;
    std::string upper = windowClass;
    // Only ASCII letters change, so an ordinal missing from the table, such as "#200", comes back
    // as it is.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return upper;
}

bool parseStringBlock(const std::vector<uint8_t>& bytes, std::vector<std::string>* out, std::string* error) {
    Reader r(bytes);
    out->clear();
    // A block has exactly sixteen slots, and an unused one is a lone zero length word. Sixteen
    // empty strings therefore take 32 bytes.
    for (int k = 0; k < 16 && !r.failed(); ++k) {
        const uint16_t length = r.read<uint16_t>("string length");
        std::string s;
        // The length counts UTF-16 units and no terminator follows, so the next string's length
        // comes straight after the text.
        for (uint16_t i = 0; i < length && !r.failed(); ++i) {
            const uint16_t unit = r.read<uint16_t>("string text");
            if (unit > 0x7F) r.fail("a string holds a character outside ASCII");
            s += static_cast<char>(unit);
        }
        out->push_back(s);
    }
    // Reached without a failure, the offset is at most the size, so the subtraction below cannot
    // wrap.
    if (!r.failed() && r.offset() != bytes.size())
        r.fail(std::to_string(bytes.size() - r.offset()) + " bytes after the sixteen strings");
    return finish(r, error);
}

bool parseIconGroup(const std::vector<uint8_t>& bytes, IconGroup* out, std::string* error) {
    Reader r(bytes);
    *out = IconGroup{};
    out->reserved = r.read<uint16_t>("reserved word");
    out->type = r.read<uint16_t>("group type");
    const uint16_t count = r.read<uint16_t>("entry count");
    // Fields are read one by one because an entry is 14 bytes with no padding, while the compiler
    // may pad the structure. After the 6-byte header, two entries end at 6 + 2 * 14 = 34.
    for (uint16_t k = 0; k < count && !r.failed(); ++k) {
        IconGroupEntry e;
        e.width = r.read<uint8_t>("width");
        e.height = r.read<uint8_t>("height");
        e.colourCount = r.read<uint8_t>("colour count");
        e.reserved = r.read<uint8_t>("reserved byte");
        e.planes = r.read<uint16_t>("planes");
        e.bitCount = r.read<uint16_t>("bit count");
        e.bytesInResource = r.read<uint32_t>("size");
        e.id = r.read<uint16_t>("icon id");
        out->entries.push_back(e);
    }
    if (!r.failed() && r.offset() != bytes.size())
        r.fail(std::to_string(bytes.size() - r.offset()) + " bytes after the entries");
    return finish(r, error);
}

}  // namespace resource_formats
