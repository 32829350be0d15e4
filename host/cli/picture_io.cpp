#include "picture_io.h"

#include <windows.h>

#include "stb_image_write.h"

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

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, &file, error)) return false;
    if (decodePicture(file.data(), file.size(), maxSide, out, error)) return true;
    *error = path + ": " + *error;
    return false;
}

bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, picture.width, picture.height, picture.planes,
                                picture.pixels.data(), picture.width * picture.planes))
        return fail(error, path + ": cannot encode the picture as PNG");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(error, path + ": cannot create (" + lastErrorText() + ")");
    DWORD written = 0;
    const bool ok = WriteFile(file, png.data(), DWORD(png.size()), &written, nullptr) &&
                    written == png.size();
    const bool closed = CloseHandle(file) != 0;
    if (!ok || !closed) {
        DeleteFileA(path.c_str());
        return fail(error, path + ": cannot write (" + lastErrorText() + ")");
    }
    return true;
}

}  // namespace cli
