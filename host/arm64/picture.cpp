/*
 * Allocates, copies, frees and fills pictures that own one process-heap block each; assigning the
 * struct itself only shares the pixels.
 */
#include "picture.h"

#include <windows.h>

#include <string.h>

Picture newPicture(int32_t width, int32_t height, int32_t planes) {
    Picture p = {width, height, planes, nullptr};
    p.bytes = static_cast<uint8_t*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, rowBytes(p) * size_t(height) + 1));
    return p;
}

Picture copyOf(const Picture& picture) {
    Picture p = newPicture(picture.width, picture.height, picture.planes);
    if (p.bytes && picture.bytes) memcpy(p.bytes, picture.bytes, rowBytes(p) * size_t(p.height));
    return p;
}

void freePicture(Picture& picture) {
    if (picture.bytes) HeapFree(GetProcessHeap(), 0, picture.bytes);
    picture.bytes = nullptr;
}

void fillWithPattern(Picture& picture) {
    const size_t bytes = rowBytes(picture) * size_t(picture.height);
    uint32_t state = 0x9E3779B9u;
    for (size_t i = 0; i < bytes; ++i) {
        state = state * 1664525u + 1013904223u;
        // Bytes 0 to 255 count upwards; later ones take the generator's top byte, because its low
        // bits repeat soonest.
        picture.bytes[i] = static_cast<uint8_t>(i < 256 ? i : state >> 24);
    }
}
