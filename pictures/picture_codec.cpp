/*
 * Picks the codec for a picture and passes the work to it: reading goes by the file's leading
 * bytes, writing by the Format asked for. decodePicture and openRowReader search kCodecs through
 * recognised, while encodePicture, openRowWriter and reductionNote reach the same table through
 * codecOf. A whole picture is turned upright after decoding, so its width and height may differ
 * from the stored ones. checkPictureSize measures claimed dimensions against sideLimit, which the
 * whole process shares, so limitPictureSides has to run before the pictures it should govern.
 */
#include "picture_codec.h"

#include <algorithm>
#include <iterator>

#include "codecs.h"

namespace pictures {

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory: "shots.v2/cover" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // Only ASCII letters are folded, so the result does not depend on the locale and other bytes
    // pass through unchanged.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return ext;
}

// A TGA file has no signature; its header must at least describe a picture we know.
bool looksLikeTga(const uint8_t* b, size_t size) {
    if (size < 18) return false;
    const int colourMap = b[1], type = b[2], depth = b[16];
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // The colour map flag must agree with the type: 1 and 9 need a map, the other types must have
    // none. This ties two bytes together and turns away more files that are not TGA.
    return colourMap <= 1 && knownType && knownDepth && (colourMap == 1) == (type == 1 || type == 9);
}

bool isPng(const uint8_t* b, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size test comes first because std::equal reads eight bytes of b whatever the file's
    // length.
    return size >= 8 && std::equal(kPng, kPng + 8, b);
}
bool isJpeg(const uint8_t* b, size_t size) {
    return size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}
bool isBmp(const uint8_t* b, size_t size) { return size >= 2 && b[0] == 'B' && b[1] == 'M'; }

// These lists carry no count: formatForPath walks them until the null pointer, so each must keep
// it as its last element.
const char* const kPngExtensions[] = {"png", nullptr};
const char* const kJpegExtensions[] = {"jpg", "jpeg", "jpe", nullptr};
const char* const kBmpExtensions[] = {"bmp", "dib", nullptr};
const char* const kTgaExtensions[] = {"tga", nullptr};
const char* const kPngNames[] = {"png", nullptr};
const char* const kJpegNames[] = {"jpeg", "jpg", nullptr};
const char* const kBmpNames[] = {"bmp", nullptr};
const char* const kTgaNames[] = {"tga", nullptr};

}  // namespace

// Entries are positional and follow Codec's field order; the three flags are alpha, profile and
// resolution. No file matches two rows: the PNG, JPEG and BMP signatures differ in their first
// byte, and their second byte is above 1, which looksLikeTga refuses. A null reader or writer has
// to be tested for before the call.
const Codec kCodecs[4] = {
    {Format::Png, "PNG", kPngExtensions, kPngNames, true, true, true, isPng, decodePng, openPngRows,
     openPngRowsOver, encodePng, openPngWriter},
    {Format::Jpeg, "JPEG", kJpegExtensions, kJpegNames, false, true, true, isJpeg, decodeJpeg, openJpegRows,
     openJpegRowsOver, encodeJpeg, openJpegRowWriter},
    {Format::Bmp, "BMP", kBmpExtensions, kBmpNames, true, true, true, isBmp, decodeBmp, nullptr, nullptr,
     encodeBmp, nullptr},
    {Format::Tga, "TGA", kTgaExtensions, kTgaNames, true, false, false, looksLikeTga, decodeTga, nullptr,
     nullptr,
     [](const PictureView& picture, const PictureInfo&, std::vector<uint8_t>* out, std::string* error) {
         // encodeTga takes no PictureInfo, so this captureless lambda adapts it to the table's
         // function pointer; the carried profile and resolution go unused, as the two false flags
         // say.
         return encodeTga(picture, out, error);
     },
     nullptr},
};

const Codec& codecOf(Format format) {
    const Codec* found = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                      [format](const Codec& codec) { return codec.format == format; });
    // A value without a row gets the PNG entry, so the reference returned is valid for any input.
    return found != std::end(kCodecs) ? *found : kCodecs[0];
}

const char* formatName(Format format) { return codecOf(format).name; }

// *format is written only on a match, so after a refusal the caller's value is unchanged.
bool formatForPath(const std::string& path, Format* format, std::string* error) {
    const std::string ext = lowerExtension(path);
    for (const Codec& codec : kCodecs)
        for (const char* const* e = codec.extensions; *e; ++e)
            if (ext == *e) {
                *format = codec.format;
                return true;
            }
    // Both "cover" and "cover." end here, since a trailing dot leaves an empty extension.
    if (ext.empty())
        return fail(error, path + ": has no extension to say its format; name it .png, .jpg, .bmp or .tga");
    return fail(error, path + ": ." + ext +
                           " is not a format this host writes; name it .png, "
                           ".jpg, .bmp or .tga");
}

std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567. The test on i keeps 123 from starting with a
        // comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Returns the position after the last byte written, so calls can be chained. Two planes grow to
// four bytes a pixel, so d then needs count x 4 bytes. The buffers must not overlap, because s[0]
// is read after d[0] is written.
uint8_t* putBgrPixels(const uint8_t* s, size_t count, int planes, uint8_t* d) {
    for (size_t i = 0; i < count; ++i, s += planes) {
        switch (planes) {
        case 1:
            *d++ = s[0];
            break;
        case 2:
            d[0] = d[1] = d[2] = s[0];
            d[3] = s[1];
            d += 4;
            break;
        case 3:
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d += 3;
            break;
        default:
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
            d += 4;
            break;
        }
    }
    return d;
}

// 32767 x 32767 x 4 is 4,294,705,156, just under 2^32 but beyond a signed 32-bit product, hence
// the widening before the multiplication.
uint64_t maxPictureBytes() {
    // A 64-bit process holds any picture the 16-bit sides allow (under 4 GiB of RGBA). A 32-bit
    // one has at most 4 GiB of address space and holds a picture about four times over while it
    // filters (the decoded picture, the copy handed to the filter, the host's rows, the encoded
    // file), so a quarter of what is left after code and heap.
    return sizeof(void*) >= 8 ? uint64_t(kMaxSide) * kMaxSide * 4 : uint64_t(512) << 20;
}

namespace {
// Read without a lock by checkPictureSize, so it should be set before other threads check sizes.
int32_t sideLimit = kMaxSide;
}  // namespace

void limitPictureSides(int32_t maxSide) { sideLimit = maxSide < kMaxSide ? maxSide : kMaxSide; }

bool checkPictureSize(Format format, uint64_t width, uint64_t height, int planes, uint64_t decoderLimit,
                      std::string* error) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0)
        return fail(error, std::string(formatName(format)) + " picture of " + size + " pixels has no pixels");
    if (width > uint64_t(sideLimit) || height > uint64_t(sideLimit))
        return fail(error, size +
                               " pixels is too large: the filter interface counts in 16 bits, "
                               "so at most " +
                               std::to_string(sideLimit) + " pixels a side");
    // Cannot overflow: both sides have passed the limit by now, which is why the side test
    // precedes this product.
    const uint64_t bytes = width * height * uint64_t(planes);
    // The amount rounds up while the limits below round down, so a picture one byte over 512 MiB
    // is reported as 513 against 512. For example, 20000x10000 with 3 channels is 600,000,000
    // bytes, shown as 573 MiB.
    const std::string amount = size + " with " + std::to_string(planes) + " channel(s) is " +
                               grouped((bytes + (1 << 20) - 1) >> 20) + " MiB of pixels";
    if (bytes > maxPictureBytes())
        return fail(error, amount + "; the 32-bit velloway-host holds at most " +
                               grouped(maxPictureBytes() >> 20) +
                               " MiB, the 64-bit one takes pictures up to 32767 pixels a side");
    if (bytes > decoderLimit)
        return fail(error, amount + "; this host's " + formatName(format) + " reader holds at most " +
                               grouped(decoderLimit >> 20) + " MiB (PNG and JPEG have no such limit)");
    return true;
}

namespace {

// The pointer leads into the static table and is never owned by the caller. Each recogniser checks
// the size itself, so short input simply matches nothing.
const Codec* recognised(const uint8_t* bytes, size_t size) {
    const Codec* found = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                      [&](const Codec& codec) { return codec.recognises(bytes, size); });
    return found != std::end(kCodecs) ? found : nullptr;
}

}  // namespace

// On failure *out is empty, but *info may still hold the format and whatever the decoder had
// filled in.
bool decodePicture(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    *info = PictureInfo();
    *out = Picture();
    if (size == 0) return fail(error, "not a picture this host reads: the file is empty");
    const Codec* codec = recognised(bytes, size);
    if (!codec) return fail(error, "not a picture this host reads (it reads PNG, JPEG, BMP and TGA)");
    info->format = codec->format;
    if (!codec->decode(bytes, size, out, info, error)) {
        *out = Picture();
        return false;
    }
    // Orientation 6 turns a stored 4x3 picture into 3x4, with stored pixel (0, 0) landing at (2,
    // 0). info->orientation keeps its value afterwards, so a caller must not apply it again.
    applyOrientation(info->orientation, out);
    return true;
}

bool encodePicture(const PictureView& picture, const PictureInfo& carried, Format format,
                   std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    // The sides are tested for being positive before the casts, as a negative one would become a
    // huge size_t. The size must match exactly: 10x10 with 3 planes needs 300 bytes.
    if (picture.planes < 1 || picture.planes > 4 || picture.width <= 0 || picture.height <= 0 ||
        !picture.pixels ||
        picture.size != size_t(picture.width) * size_t(picture.height) * size_t(picture.planes))
        return fail(error, "there is no whole picture to write");
    return codecOf(format).encode(picture, carried, out, error);
}

bool writesRows(Format format) { return codecOf(format).openWriter != nullptr; }

std::unique_ptr<RowWriter> openRowWriter(int32_t width, int32_t height, int32_t planes,
                                         const PictureInfo& carried, Format format, ByteSink sink,
                                         std::string* error) {
    if (planes < 1 || planes > 4 || width <= 0 || height <= 0) {
        *error = "there is no whole picture to write";
        return nullptr;
    }
    const Codec& codec = codecOf(format);
    if (codec.openWriter) return codec.openWriter(width, height, planes, carried, std::move(sink), error);
    *error = std::string(codec.name) + " is written whole, not row by row";
    return nullptr;
}

std::unique_ptr<RowReader> openRowReader(const uint8_t* bytes, size_t size, PictureInfo* info,
                                         std::string* error) {
    *info = PictureInfo();
    // An empty error beside a null result means "use decodePicture", so text left from an earlier
    // call must not survive. An unrecognised file also returns this way, and decodePicture then
    // supplies the reason.
    error->clear();
    const Codec* codec = recognised(bytes, size);
    if (!codec || !codec->openRows) return nullptr;
    info->format = codec->format;
    return codec->openRows(bytes, size, info, error);
}

// A 16-bit PNG with a colour profile, written as TGA, yields the depth note and the profile note
// joined by "; ".
std::string reductionNote(int planes, const PictureInfo& read, Format format) {
    std::string note;
    auto add = [&](const std::string& what) { note += (note.empty() ? "" : "; ") + what; };
    if (read.depthReduced) add("16 -> 8 bits a channel (the filters work on 8 bits)");
    const Codec& codec = codecOf(format);
    const std::string name = codec.name;
    const bool alpha = planes == 2 || planes == 4;
    if (alpha && !codec.carriesAlpha) add("transparency dropped (" + name + " has none)");
    if (!read.iccProfile.empty() && !codec.carriesProfile)
        add("colour profile dropped (" + name + " cannot hold one)");
    // hasResolution needs both axes to be nonzero, so a file stating only one gets no note.
    if (read.hasResolution() && !codec.carriesResolution)
        add("resolution dropped (" + name + " cannot hold one)");
    return note;
}

}  // namespace pictures
