// The kernels' benchmark: row throughput against our own copy loop, then whole images through
// our host.
// Usage: velloway-bench [--rows] [--image] [--side N] [--match TEXT] [--sse2-copy]   (both parts
// when neither is named; --match: only the row cases whose name holds TEXT; --sse2-copy: the
// anchor is the SSE2 copy loop, as on a processor without AVX2)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "image_bench.h"
#include "row_bench.h"

int main(int argc, char** argv) {
    bool rows = false, image = false;
    int side = 8192;
    const char* match = "";
    bool sse2Copy = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rows") == 0) {
            rows = true;
        } else if (strcmp(argv[i], "--image") == 0) {
            image = true;
        } else if (strcmp(argv[i], "--sse2-copy") == 0) {
            sse2Copy = true;
        } else if (strcmp(argv[i], "--match") == 0 && i + 1 < argc) {
            match = argv[++i];
        } else if (strcmp(argv[i], "--side") == 0 && i + 1 < argc) {
            side = atoi(argv[++i]);
        } else {
            fprintf(stderr,
                    "usage: velloway-bench [--rows] [--image] [--side N] [--match TEXT] [--sse2-copy]\n");
            return 2;
        }
    }
    if (side < 1 || side > 32767) {
        fprintf(stderr, "velloway-bench: --side must be 1 to 32767\n");
        return 2;
    }
    if (!rows && !image) rows = image = true;
    if (rows) bench::runRowBenchmarks(match, sse2Copy);
    if (image) bench::runImageBenchmarks(VELLOWAY_PLUGIN_DIR, VELLOWAY_NULL_MODULE, side);
    return 0;
}
