// The columns form's slide of a window's counts, thirty-two levels at a time.
#include <immintrin.h>

#include "sievework/oil_paint_histogram.h"

// Updates `window` in place and returns its best rank; `levels` must be a whole number of search
// blocks.
uint32_t slideCountsAvx2(uint8_t* window, const uint8_t* entering, const uint8_t* leaving, size_t levels) {
    const auto vectorAt = [](const uint8_t* bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    };
    __m256i best[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (size_t level = 0; level < levels; level += kSearchBlock) {
        const __m256i counts = _mm256_sub_epi8(_mm256_add_epi8(vectorAt(window + level), vectorAt(entering + level)),
                                               vectorAt(leaving + level));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + level), counts);
        const __m256i levelBytes = vectorAt(kRankBytes.ofLevel + level);
        // Each 16-bit lane holds a count above its level byte, so the signed maximum compares
        // counts first. The largest brush covers 11 * 11 = 121 pixels, so a lane stays within 121
        // * 256 + 255 = 31231, below the sign bit.
        best[0] = _mm256_max_epi16(best[0], _mm256_unpacklo_epi8(levelBytes, counts));
        best[1] = _mm256_max_epi16(best[1], _mm256_unpackhi_epi8(levelBytes, counts));
    }
    const __m256i both = _mm256_max_epi16(best[0], best[1]);
    return largestRankOfLanes(_mm_max_epi16(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1)));
}
