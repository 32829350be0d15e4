// Times the picture readers the host could use on one file, inside one process: stb's and
// libjpeg-turbo's JPEG decoders, zlib's and libdeflate's inflate of a PNG's picture data.
// Usage: velloway-reader-bench jpeg-stb|jpeg-turbo|png-zlib|png-libdeflate FILE [REPEATS]
// Prints the median seconds of one read; the whole process is what an outside timer compares.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libdeflate.h>
#include <zlib.h>

#include "stb_image.h"

namespace {

// A file that cannot be opened comes back empty, just as an empty file does; the readers then
// report the failure.
std::vector<uint8_t> readFile(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path, "rb");
    if (!f) return bytes;
    uint8_t block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}

// PNG stores its integers high byte first. The casts keep the shift by 24 out of signed int.
uint32_t big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The IDAT contents joined, and the inflated size the header promises (8-bit RGB or RGBA only).
bool pictureData(const std::vector<uint8_t>& png, std::vector<uint8_t>* data, size_t* inflated) {
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, hence the 12 bytes beyond length in each step.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = big32(&png[at]);
        const uint8_t* type = &png[at + 4];
        if (memcmp(type, "IHDR", 4) == 0) {
            // In IHDR the width lies at +8, the height at +12 and the colour type at +17, where 6
            // is RGBA and 2 is RGB. Each row carries one filter byte ahead of its pixels: 100x50
            // RGB inflates to 50 * (300 + 1) = 15050 bytes.
            const int channels = png[at + 17] == 6 ? 4 : png[at + 17] == 2 ? 3 : 1;
            *inflated = size_t(big32(&png[at + 12])) * (size_t(big32(&png[at + 8])) * channels + 1);
        }
        // The IDAT chunks together hold one zlib stream that may be cut at any byte, so they are
        // joined before inflating.
        if (memcmp(type, "IDAT", 4) == 0) data->insert(data->end(), type + 4, type + 4 + length);
        at += size_t(length) + 12;
    }
    return !data->empty();
}

// manager must stay the first member: the error handler gets only a pointer to it and casts that
// back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

size_t decodeTurbo(const std::vector<uint8_t>& file, std::vector<uint8_t>* out) {
    jpeg_decompress_struct d;
    JpegError error;
    d.err = jpeg_std_error(&error.manager);
    // The library's default handler ends the process; this one jumps back into decodeTurbo
    // instead. It must not return, as libjpeg does not expect to go on after a fatal error.
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    // Reached a second time, with 1, when a libjpeg call below fails; the 0 returned then means
    // failure to main.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
    jpeg_read_header(&d, TRUE);
    // Must come after jpeg_read_header, which sets the default colour space, and before
    // jpeg_start_decompress. RGB makes the 3 bytes a pixel in stride hold, and matches what stb is
    // asked for.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // The output size is settled only once jpeg_start_decompress has run.
    const size_t stride = size_t(d.output_width) * 3;
    out->resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out afresh
        // each time.
        JSAMPROW row = out->data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out->size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: velloway-reader-bench jpeg-stb|jpeg-turbo|png-zlib|png-libdeflate FILE [REPEATS]\n");
        return 2;
    }
    const std::string reader = argv[1];
    const std::vector<uint8_t> file = readFile(argv[2]);
    const int repeats = argc > 3 ? atoi(argv[3]) : 3;
    // out lives across the repeats, so the readers that fill it allocate only on the first one,
    // while stb allocates its picture every time.
    std::vector<uint8_t> data, out;
    size_t inflated = 0;
    // Finding and joining the picture data happens before the clock starts: the PNG readers are
    // timed on inflating alone, without undoing the row filters.
    if (reader.rfind("png-", 0) == 0 && !pictureData(file, &data, &inflated)) {
        fprintf(stderr, "%s: not an 8-bit PNG\n", argv[2]);
        return 1;
    }
    std::vector<double> seconds;
    size_t produced = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (reader == "jpeg-stb") {
            int w, h, c;
            uint8_t* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 3);
            // Three channels were requested, so the size uses 3 whatever c says the file holds.
            produced = p ? size_t(w) * h * 3 : 0;
            stbi_image_free(p);
        } else if (reader == "jpeg-turbo") {
            produced = decodeTurbo(file, &out);
        } else if (reader == "png-zlib") {
            out.resize(inflated);
            // Goes in as the room in out and comes back as the bytes written.
            uLongf length = uLongf(inflated);
            produced = uncompress(out.data(), &length, data.data(), uLong(data.size())) == Z_OK ? length : 0;
        } else if (reader == "png-libdeflate") {
            out.resize(inflated);
            // Allocating and freeing the decompressor is part of each timed read.
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            size_t length = 0;
            produced = libdeflate_zlib_decompress(d, data.data(), data.size(), out.data(), inflated,
                                                  &length) == LIBDEFLATE_SUCCESS
                           ? length
                           : 0;
            libdeflate_free_decompressor(d);
        } else {
            fprintf(stderr, "unknown reader %s\n", reader.c_str());
            return 2;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Every reader reports failure as zero bytes, so one check serves all four.
        if (produced == 0) {
            fprintf(stderr, "%s: %s failed\n", argv[2], reader.c_str());
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    // For an even number of repeats this is the upper of the two middle times: index 2 of 4.
    printf("%s %s: %zu bytes, median %.3f s of %d\n", reader.c_str(), argv[2], produced,
           seconds[seconds.size() / 2], repeats);
    return 0;
}
