/*
 * Has GDI decode bitmap and icon resources into plain 32-bit pixel arrays. Both loaders create a
 * GDI object, copy its pixels out through one shared reader and then delete it, so the result
 * holds no GDI handle. A failed load or read gives a default-constructed raster.
 */
#include "gdi_raster.h"

namespace gdi_raster {

namespace {

Raster read(HBITMAP bitmap) {
    Raster out;
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return out;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = info.bmWidth;
    request.bmiHeader.biHeight = -info.bmHeight;  // top row first
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so width times height is the exact size.
    std::vector<uint32_t> pixels(size_t(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight) return out;
    // BI_RGB leaves the top byte unused; clearing it turns 0xFF102030 into 0x102030.
    for (auto& p : pixels) p &= 0xFFFFFF;
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    out.pixels = std::move(pixels);
    return out;
}

}  // namespace

Raster loadBitmap(HMODULE module, int id) {
    HANDLE loaded = LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
    HBITMAP bitmap = static_cast<HBITMAP>(loaded);
    Raster out = read(bitmap);
    if (bitmap) DeleteObject(bitmap);
    return out;
}

IconImage loadIcon(const std::vector<uint8_t>& resource, int size) {
    IconImage out;
    HICON icon =
        CreateIconFromResourceEx(const_cast<BYTE*>(resource.data()), static_cast<DWORD>(resource.size()),
                                 TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    if (icon == nullptr) return out;
    ICONINFO info{};
    // GetIconInfo makes new bitmaps that the caller must delete, apart from the icon itself. A
    // monochrome icon has no hbmColor, which leaves colour default-constructed.
    if (GetIconInfo(icon, &info)) {
        out.colour = read(info.hbmColor);
        out.mask = read(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return out;
}

}  // namespace gdi_raster
