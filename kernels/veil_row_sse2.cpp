// veilRow with SSE2: the repeating pattern (veil_pattern.h) applied 16 bytes at a time, each
// vector's pattern an unaligned load from the written-out window.
#include <emmintrin.h>

#include "simd_loads.h"
#include "simd_target.h"
#include "veil_pattern.h"

namespace {

VW_SSE2 inline void applyAt(uint8_t* p, const VeilWindow& window, int32_t phase) {
    const __m128i kept = _mm_and_si128(load128(p), load128(window.keep + phase));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(kept, load128(window.set + phase)));
}

}  // namespace

VW_SSE2 void veilRowSse2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                         int32_t step) {
    veilRowBy16<applyAt>(out, pixels, planes, fill, first, step);
}
