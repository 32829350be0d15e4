#include "picture_io.h"

#include <windows.h>


namespace cli {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

std::string lastErrorText() { return "error " + std::to_string(GetLastError()); }

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(error, path + ": no such file");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(error, path + ": is a folder");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(error, path + ": cannot open (" + lastErrorText() + ")");
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok && size.QuadPart > 0x40000000) {
        CloseHandle(file);
        return fail(error, path + ": too large to read (over 1 GiB)");
    }
    if (ok) {
        out->resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = out->empty() || (ReadFile(file, out->data(), DWORD(out->size()), &got, nullptr) &&
                              got == out->size());
    }
    CloseHandle(file);
    if (!ok) return fail(error, path + ": cannot read (" + lastErrorText() + ")");
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(error, path + ": cannot create (" + lastErrorText() + ")");
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    const bool closed = CloseHandle(file) != 0;
    if (!ok || !closed) {
        DeleteFileA(path.c_str());
        return fail(error, path + ": cannot write (" + lastErrorText() + ")");
    }
    return true;
}

}  // namespace

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, pictures::PictureInfo* info,
                 std::string* error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, &file, error)) return false;
    pictures::Picture decoded;
    if (!pictures::decodePicture(file.data(), file.size(), &decoded, info, error)) {
        const bool damaged = error->find("truncated") != std::string::npos ||
                             error->find("damaged") != std::string::npos;
        return fail(error, path + ": " + (damaged ? "cannot decode the picture: " : "") + *error);
    }
    if (decoded.width > maxSide || decoded.height > maxSide)
        return fail(error, path + ": " + std::to_string(decoded.width) + "x" + std::to_string(decoded.height) +
                               " is too large; at most " + std::to_string(maxSide) + " pixels a side");
    out->width = decoded.width;
    out->height = decoded.height;
    out->planes = decoded.planes;
    out->pixels.swap(decoded.pixels);
    out->mask.clear();
    return true;
}

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error) {
    pictures::PictureInfo info;
    return loadPicture(path, maxSide, out, &info, error);
}

bool savePicture(const std::string& path, const Picture& picture, const pictures::PictureInfo& carried,
                 pictures::Format format, std::string* error) {
    const pictures::PictureView source = {picture.width, picture.height, picture.planes,
                                          picture.pixels.data(), picture.pixels.size()};
    std::vector<uint8_t> bytes;
    if (!pictures::encodePicture(source, carried, format, &bytes, error))
        return fail(error, path + ": cannot write as " + pictures::formatName(format) + ": " + *error);
    return writeWholeFile(path, bytes, error);
}

bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    return savePicture(path, picture, pictures::PictureInfo(), pictures::Format::Png, error);
}

}  // namespace cli
