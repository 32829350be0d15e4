#include "picture_codec.h"

#include <algorithm>

#include "codecs.h"

namespace pictures {

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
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
    return colourMap <= 1 && knownType && knownDepth && (colourMap == 1) == (type == 1 || type == 9);
}

}  // namespace

const char* formatName(Format format) {
    switch (format) {
    case Format::Png:
        return "PNG";
    case Format::Jpeg:
        return "JPEG";
    case Format::Bmp:
        return "BMP";
    case Format::Tga:
        return "TGA";
    }
    return "?";
}

bool formatForPath(const std::string& path, Format* format, std::string* error) {
    const std::string ext = lowerExtension(path);
    if (ext == "png")
        *format = Format::Png;
    else if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        *format = Format::Jpeg;
    else if (ext == "bmp" || ext == "dib")
        *format = Format::Bmp;
    else if (ext == "tga")
        *format = Format::Tga;
    else if (ext.empty())
        return fail(error, path + ": has no extension to say its format; name it .png, .jpg, .bmp or .tga");
    else
        return fail(error, path + ": ." + ext +
                               " is not a format this host writes; name it .png, "
                               ".jpg, .bmp or .tga");
    return true;
}

std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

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

uint64_t maxPictureBytes() {
    // A 64-bit process holds any picture the 16-bit sides allow (under 4 GiB of RGBA). A 32-bit
    // one has at most 4 GiB of address space and holds a picture about four times over while it
    // filters (the decoded picture, the copy handed to the filter, the host's rows, the encoded
    // file), so a quarter of what is left after code and heap.
    return sizeof(void*) >= 8 ? uint64_t(kMaxSide) * kMaxSide * 4 : uint64_t(512) << 20;
}

namespace {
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
    const uint64_t bytes = width * height * uint64_t(planes);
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

bool decodePicture(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    *info = PictureInfo();
    *out = Picture();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok;
    if (size == 0) return fail(error, "not a picture this host reads: the file is empty");
    if (size >= 8 && std::equal(kPng, kPng + 8, bytes)) {
        info->format = Format::Png;
        ok = decodePng(bytes, size, out, info, error);
    } else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        info->format = Format::Jpeg;
        ok = decodeJpeg(bytes, size, out, info, error);
    } else if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        info->format = Format::Bmp;
        ok = decodeBmp(bytes, size, out, info, error);
    } else if (looksLikeTga(bytes, size)) {
        info->format = Format::Tga;
        ok = decodeTga(bytes, size, out, info, error);
    } else {
        return fail(error, "not a picture this host reads (it reads PNG, JPEG, BMP and TGA)");
    }
    if (!ok) {
        *out = Picture();
        return false;
    }
    applyOrientation(info->orientation, out);
    return true;
}

bool encodePicture(const PictureView& picture, const PictureInfo& carried, Format format,
                   std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (picture.planes < 1 || picture.planes > 4 || picture.width <= 0 || picture.height <= 0 ||
        !picture.pixels ||
        picture.size != size_t(picture.width) * size_t(picture.height) * size_t(picture.planes))
        return fail(error, "there is no whole picture to write");
    switch (format) {
    case Format::Png:
        return encodePng(picture, carried, out, error);
    case Format::Jpeg:
        return encodeJpeg(picture, carried, out, error);
    case Format::Bmp:
        return encodeBmp(picture, carried, out, error);
    case Format::Tga:
        return encodeTga(picture, out, error);
    }
    return fail(error, "unknown format");
}

bool writesRows(Format format) { return format == Format::Png || format == Format::Jpeg; }

std::unique_ptr<RowWriter> openRowWriter(int32_t width, int32_t height, int32_t planes,
                                         const PictureInfo& carried, Format format, ByteSink sink,
                                         std::string* error) {
    if (planes < 1 || planes > 4 || width <= 0 || height <= 0) {
        *error = "there is no whole picture to write";
        return nullptr;
    }
    if (format == Format::Png) return openPngWriter(width, height, planes, carried, std::move(sink), error);
    if (format == Format::Jpeg)
        return openJpegRowWriter(width, height, planes, carried, std::move(sink), error);
    *error = std::string(formatName(format)) + " is written whole, not row by row";
    return nullptr;
}

std::unique_ptr<RowReader> openRowReader(const uint8_t* bytes, size_t size, PictureInfo* info,
                                         std::string* error) {
    *info = PictureInfo();
    error->clear();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::equal(kPng, kPng + 8, bytes)) {
        info->format = Format::Png;
        return openPngRows(bytes, size, info, error);
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        info->format = Format::Jpeg;
        return openJpegRows(bytes, size, info, error);
    }
    return nullptr;
}

std::string reductionNote(int planes, const PictureInfo& read, Format format) {
    std::string note;
    auto add = [&](const std::string& what) { note += (note.empty() ? "" : "; ") + what; };
    if (read.depthReduced) add("16 -> 8 bits a channel (the filters work on 8 bits)");
    const char* name = formatName(format);
    const bool alpha = planes == 2 || planes == 4;
    if (alpha && format == Format::Jpeg) add("transparency dropped (JPEG has none)");
    if (!read.iccProfile.empty() && format == Format::Tga)
        add(std::string("colour profile dropped (") + name + " cannot hold one)");
    if (read.hasResolution() && format == Format::Tga)
        add(std::string("resolution dropped (") + name + " cannot hold one)");
    return note;
}

}  // namespace pictures
