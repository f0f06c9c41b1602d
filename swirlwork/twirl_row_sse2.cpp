#include "swirlwork/distortion.h"

#if FILTERS_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "exactmath/sin_cos_sse2.h"
#include "frame/mask_blend.h"

// Twirl's row two pixels at a time: every step the reference takes in double, in the same
// order, on SSE2 lanes, whose operations round exactly as the scalar ones; the sine and
// cosine correctly rounded, as the reference's. So every position, weight and byte is the
// reference's.

namespace {

constexpr uint32_t kPixelBytes = 4;

__m128d broadcast(double d) {
    return _mm_set1_pd(d);
}

// The two neighbours (x, y) and (x + 1, y) of a source position, 8 bytes; a neighbour
// beyond the picture's edge reads as zero.
__m128i neighbourPair(const PassRows& rows, int32_t x, int32_t y) {
    if (y < 0 || y >= rows.height) return _mm_setzero_si128();
    const uint8_t* row = rowOf(rows.source, y);
    if (x >= 0 && x + 1 < rows.width) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(x) * kPixelBytes));
    uint32_t pair[2] = {0, 0};
    if (x >= 0 && x < rows.width) std::memcpy(&pair[0], row + static_cast<size_t>(x) * kPixelBytes, kPixelBytes);
    if (x + 1 >= 0 && x + 1 < rows.width) {
        std::memcpy(&pair[1], row + static_cast<size_t>(x + 1) * kPixelBytes, kPixelBytes);
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
}

// The four channels of one pixel as doubles: bytes 0 and 1, bytes 2 and 3.
struct Channels {
    __m128d low;
    __m128d high;
};

// Both pixels of a pair, each as its channels.
void channelsOf(__m128i pair, Channels& first, Channels& second) {
    const __m128i words = _mm_unpacklo_epi8(pair, _mm_setzero_si128());
    const __m128i firstInts = _mm_unpacklo_epi16(words, _mm_setzero_si128());
    const __m128i secondInts = _mm_unpackhi_epi16(words, _mm_setzero_si128());
    first = {_mm_cvtepi32_pd(firstInts), _mm_cvtepi32_pd(_mm_srli_si128(firstInts, 8))};
    second = {_mm_cvtepi32_pd(secondInts), _mm_cvtepi32_pd(_mm_srli_si128(secondInts, 8))};
}

// twirlSample's formula on two channels.
__m128d sampled(__m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d fu, __m128d fv) {
    const __m128d one = broadcast(1.0);
    const __m128d restU = _mm_sub_pd(one, fu);
    const __m128d top = _mm_add_pd(_mm_mul_pd(p00, restU), _mm_mul_pd(p10, fu));
    const __m128d bottom = _mm_add_pd(_mm_mul_pd(p01, restU), _mm_mul_pd(p11, fu));
    return _mm_add_pd(_mm_mul_pd(top, _mm_sub_pd(one, fv)), _mm_mul_pd(bottom, fv));
}

// Result pixel (x, y) from the source at (iu + fu, iv + fv).
void writeSample(const PassRows& rows, __m128i wholeUv, __m128d fractionUv, uint8_t* out) {
    const int32_t iu = _mm_cvtsi128_si32(wholeUv);
    const int32_t iv = _mm_cvtsi128_si32(_mm_srli_si128(wholeUv, 4));
    const __m128d fu = _mm_unpacklo_pd(fractionUv, fractionUv);
    const __m128d fv = _mm_unpackhi_pd(fractionUv, fractionUv);
    Channels p00, p10, p01, p11;
    channelsOf(neighbourPair(rows, iu, iv), p00, p10);
    channelsOf(neighbourPair(rows, iu, iv + 1), p01, p11);
    const __m128i low = _mm_cvttpd_epi32(sampled(p00.low, p10.low, p01.low, p11.low, fu, fv));
    const __m128i high = _mm_cvttpd_epi32(sampled(p00.high, p10.high, p01.high, p11.high, fu, fv));
    const __m128i ints = _mm_unpacklo_epi64(low, high);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
    const uint32_t pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &pixel, kPixelBytes);
}

// What one row needs of the geometry, in lanes (u, v) where it differs between them.
struct RowLanes {
    __m128d scales;   // (scaleX, scaleY)
    __m128d centres;  // (centreX, centreY)
    __m128d dy;       // dy in both
    __m128d minusX;   // (-0, +0): flips the sign of the u lane alone
};

// The source position of a pixel at (dx, dy) turned by (c, s): u = (c dx - s dy) / scaleX
// + centreX and v = (s dx + c dy) / scaleY + centreY, given (c dx, s dx).
void twirledPixel(const RowLanes& lanes, __m128d turnedDx, __m128d cosSin, const uint8_t* source,
                  const uint8_t* mask, const PassRows& rows, uint8_t* out) {
    const __m128d sinCos = _mm_shuffle_pd(cosSin, cosSin, 1);
    const __m128d turnedDy = _mm_xor_pd(_mm_mul_pd(sinCos, lanes.dy), lanes.minusX);
    const __m128d uv = _mm_add_pd(_mm_div_pd(_mm_add_pd(turnedDx, turnedDy), lanes.scales), lanes.centres);
    // uv - trunc(uv) is exact, as the reference's fractional part.
    const __m128i wholeUv = _mm_cvttpd_epi32(uv);
    writeSample(rows, wholeUv, _mm_sub_pd(uv, _mm_cvtepi32_pd(wholeUv)), out);
    if (mask) blendMaskedPixel(mask, source, out);
}

// Pixels x and width - x lie at dx and -dx from the centre (both exact), so they share
// their distance, their turn, its sine and its cosine. The row is walked by x from 0 to
// width / 2, a block of turns at a time, two lanes at a time, each turn serving x and its
// mirror where that is another pixel of the row.
constexpr int32_t kBlock = 32;

struct Turns {
    double dx[kBlock];
    double cosSin[2 * kBlock];  // (c, s) of each x
    bool inside[kBlock];
};

void turnsOfBlock(const TwirlGeometry& g, double dySquared, int32_t first, int32_t count, Turns& turns) {
    for (int32_t i = 0; i < count; i += 2) {
        const int32_t x = first + i;
        const __m128d dx = _mm_mul_pd(_mm_sub_pd(_mm_set_pd(x + 1, x), broadcast(g.centreX)), broadcast(g.scaleX));
        const __m128d distanceSquared = _mm_add_pd(_mm_mul_pd(dx, dx), broadcast(dySquared));
        const __m128d insideMask = _mm_cmplt_pd(distanceSquared, broadcast(g.radiusSquared));
        const int inside = _mm_movemask_pd(insideMask);
        turns.inside[i] = inside & 1;
        turns.inside[i + 1] = (inside & 2) != 0;
        _mm_storeu_pd(turns.dx + i, dx);
        if (inside == 0) continue;
        const __m128d t =
            _mm_sub_pd(broadcast(1.0), _mm_div_pd(_mm_sqrt_pd(distanceSquared), broadcast(g.radius)));
        const __m128d turn = _mm_mul_pd(_mm_mul_pd(broadcast(g.turnAtCentre), t), t);
        // A pixel outside turns by 1/2 here, within the vector sine's and cosine's range:
        // its turn is never used.
        const __m128d laneTurn = _mm_or_pd(_mm_and_pd(insideMask, turn), _mm_andnot_pd(insideMask, broadcast(0.5)));
        const SinCosPair rotation = exactSinCosPair(laneTurn);
        _mm_storeu_pd(turns.cosSin + 2 * i, _mm_unpacklo_pd(rotation.cosine, rotation.sine));
        _mm_storeu_pd(turns.cosSin + 2 * i + 2, _mm_unpackhi_pd(rotation.cosine, rotation.sine));
    }
}

}  // namespace

void twirlRowSse2(const DistortionGeometry& geometry, const PassRows& rows, int32_t y) {
    const TwirlGeometry g = geometry.twirl;
    const double dy = (y - g.centreY) * g.scaleY;
    const double dySquared = dy * dy;
    const RowLanes lanes{_mm_set_pd(g.scaleY, g.scaleX), _mm_set_pd(g.centreY, g.centreX), broadcast(dy),
                         _mm_set_pd(0.0, -0.0)};
    const int32_t width = rows.width;
    const uint8_t* sourceRow = rowOf(rows.source, y);
    uint8_t* resultRow = rowOf(rows.result, y);
    const uint8_t* maskRow = hasMask(rows) ? rowOf(rows.mask, y) : nullptr;
    const uint32_t maskStep = rows.mask.bytesPerPixel;

    Turns turns;
    const int32_t end = width / 2 + 1;
    for (int32_t first = 0; first < end; first += kBlock) {
        const int32_t count = end - first < kBlock ? end - first : kBlock;
        turnsOfBlock(g, dySquared, first, count, turns);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = first + i;
            const int32_t mirror = width - x;
            const bool hasMirror = mirror < width && mirror != x;
            const size_t left = static_cast<size_t>(x), right = static_cast<size_t>(mirror);
            if (!turns.inside[i]) {
                std::memcpy(resultRow + left * kPixelBytes, sourceRow + left * kPixelBytes, kPixelBytes);
                if (hasMirror) std::memcpy(resultRow + right * kPixelBytes, sourceRow + right * kPixelBytes, kPixelBytes);
                continue;
            }
            const __m128d cosSin = _mm_loadu_pd(turns.cosSin + 2 * i);
            const __m128d turnedDx = _mm_mul_pd(cosSin, _mm_set1_pd(turns.dx[i]));
            twirledPixel(lanes, turnedDx, cosSin, sourceRow + left * kPixelBytes,
                         maskRow ? maskRow + left * maskStep : nullptr, rows, resultRow + left * kPixelBytes);
            if (!hasMirror) continue;
            // c (-dx) and s (-dx) are -(c dx) and -(s dx) exactly.
            twirledPixel(lanes, _mm_xor_pd(turnedDx, broadcast(-0.0)), cosSin, sourceRow + right * kPixelBytes,
                         maskRow ? maskRow + right * maskStep : nullptr, rows, resultRow + right * kPixelBytes);
        }
    }
}

#endif
