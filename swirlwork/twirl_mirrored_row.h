// The walk shared by Twirl's vector rows. Pixels (x, y), (width - x, y), (x, height - y)
// and (width - x, height - y) lie at (±dx, ±dy) from the centre (all exact), so they
// share their distance, their turn, its sine and its cosine. So the kernel of row y
// writes row height - y too where that is another row below y, and the kernel of that
// row writes nothing; every row is written by exactly one call, which reads only the
// source. The row is walked by x from 0 to width / 2, a block at a time: first the turns
// of the block, then the source positions of its pixels and their mirror images, then
// the samples.
//
// Each form works every step the reference takes in double, in the same order, on
// vector lanes, whose operations round exactly as the scalar ones, with the sine and
// cosine correctly rounded as the reference's: every position, weight and byte is the
// reference's.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "frame/mask_blend.h"
#include "swirlwork/distortion.h"

// Internal to each file that includes it: the files are compiled for different
// instruction sets, and must not share a definition.
namespace twirlrows {
namespace {

constexpr uint32_t kPixelBytes = 4;
constexpr int32_t kBlock = 32;  // a multiple of every form's lanes

// The turns of a block of x, from `first` on.
struct Turns {
    double dx[kBlock];
    double cosine[kBlock];
    double sine[kBlock];
    bool inside[kBlock];
};

// Source positions (iu + fu, iv + fv) of a block's pixels.
struct Positions {
    int32_t wholeU[kBlock];
    int32_t wholeV[kBlock];
    double fractionU[kBlock];
    double fractionV[kBlock];
};

// The four mirror images of a pixel, by the signs of (dx, dy).
enum Image { kHere, kMirroredX, kMirroredY, kMirroredBoth, kImages };

// Lanes gives the operations of exactmath's Sse2Lanes or Avx2Lanes and, on top of them,
// sinCos(x, sine, cosine), correctly rounded, and sample(rows, iu, iv, fu, fv, out),
// twirlSample's formula on all four bytes of result pixel `out`.
template <typename Lanes>
void turnsOfBlock(const TwirlGeometry& g, double dySquared, int32_t first, int32_t count, Turns& turns) {
    using V = typename Lanes::V;
    for (int32_t i = 0; i < count; i += Lanes::kLanes) {
        const V dx = Lanes::mul(Lanes::sub(Lanes::sequence(first + i), Lanes::set1(g.centreX)), Lanes::set1(g.scaleX));
        const V distanceSquared = Lanes::add(Lanes::mul(dx, dx), Lanes::set1(dySquared));
        const V insideMask = Lanes::less(distanceSquared, Lanes::set1(g.radiusSquared));
        const int inside = Lanes::mask(insideMask);
        for (int lane = 0; lane < Lanes::kLanes; ++lane) turns.inside[i + lane] = (inside >> lane) & 1;
        Lanes::storeUnaligned(turns.dx + i, dx);
        if (inside == 0) {
            // No turn: what the positions then compute is never used.
            Lanes::storeUnaligned(turns.sine + i, Lanes::set1(0.0));
            Lanes::storeUnaligned(turns.cosine + i, Lanes::set1(1.0));
            continue;
        }
        const V t = Lanes::sub(Lanes::set1(1.0), Lanes::div(Lanes::sqrt(distanceSquared), Lanes::set1(g.radius)));
        const V turn = Lanes::mul(Lanes::mul(Lanes::set1(g.turnAtCentre), t), t);
        // A pixel outside turns by 1/2 here, within the vector sine's and cosine's range:
        // its turn is never used.
        V sine, cosine;
        Lanes::sinCos(Lanes::where(insideMask, turn, Lanes::set1(0.5)), sine, cosine);
        Lanes::storeUnaligned(turns.sine + i, sine);
        Lanes::storeUnaligned(turns.cosine + i, cosine);
    }
}

// u = (c dx - s dy) / scaleX + centreX and v = (s dx + c dy) / scaleY + centreY, for
// (±dx, ±dy): c (-dx) = -(c dx) and so on, exactly.
template <typename Lanes>
void positionsOfBlock(const TwirlGeometry& g, double dy, const Turns& turns, int32_t count,
                      Positions (&images)[kImages]) {
    using V = typename Lanes::V;
    const V minus = Lanes::set1(-0.0);
    for (int32_t i = 0; i < count; i += Lanes::kLanes) {
        const V dx = Lanes::loadUnaligned(turns.dx + i);
        const V c = Lanes::loadUnaligned(turns.cosine + i);
        const V s = Lanes::loadUnaligned(turns.sine + i);
        const V cDx = Lanes::mul(c, dx), sDx = Lanes::mul(s, dx);
        const V sDy = Lanes::mul(s, Lanes::set1(dy)), cDy = Lanes::mul(c, Lanes::set1(dy));
        const V minusCDx = Lanes::bitXor(cDx, minus), minusSDx = Lanes::bitXor(sDx, minus);
        const V minusSDy = Lanes::bitXor(sDy, minus), minusCDy = Lanes::bitXor(cDy, minus);
        const auto position = [&](V turnedU, V turnedV, Positions& to) {
            const V u = Lanes::add(Lanes::div(turnedU, Lanes::set1(g.scaleX)), Lanes::set1(g.centreX));
            const V v = Lanes::add(Lanes::div(turnedV, Lanes::set1(g.scaleY)), Lanes::set1(g.centreY));
            // u - trunc(u) is exact, as the reference's fractional part.
            Lanes::storeTruncated(to.wholeU + i, u);
            Lanes::storeUnaligned(to.fractionU + i, Lanes::sub(u, Lanes::truncated(u)));
            Lanes::storeTruncated(to.wholeV + i, v);
            Lanes::storeUnaligned(to.fractionV + i, Lanes::sub(v, Lanes::truncated(v)));
        };
        position(Lanes::sub(cDx, sDy), Lanes::add(sDx, cDy), images[kHere]);
        position(Lanes::sub(minusCDx, sDy), Lanes::add(minusSDx, cDy), images[kMirroredX]);
        position(Lanes::sub(cDx, minusSDy), Lanes::add(sDx, minusCDy), images[kMirroredY]);
        position(Lanes::sub(minusCDx, minusSDy), Lanes::add(minusSDx, minusCDy), images[kMirroredBoth]);
    }
}

// The neighbours (x, y) and (x + 1, y) of a source position, and (x, y + 1) and (x + 1,
// y + 1), 8 bytes each in the low half of a vector, where a neighbour beyond the
// picture's edge gives four zeros.
struct Neighbours {
    __m128i upper;
    __m128i lower;
};

inline __m128i pairAtEdge(const PassRows& rows, int32_t x, int32_t y) {
    alignas(8) uint32_t pair[2] = {0, 0};
    if (y >= 0 && y < rows.height) {
        const uint8_t* row = rowOf(rows.source, y);
        if (x >= 0 && x < rows.width) std::memcpy(&pair[0], row + static_cast<size_t>(x) * kPixelBytes, kPixelBytes);
        if (x + 1 >= 0 && x + 1 < rows.width) {
            std::memcpy(&pair[1], row + static_cast<size_t>(x + 1) * kPixelBytes, kPixelBytes);
        }
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
}

inline Neighbours neighboursOf(const PassRows& rows, int32_t x, int32_t y) {
    if (x >= 0 && x + 1 < rows.width && y >= 0 && y + 1 < rows.height) {
        const uint8_t* upper = rowOf(rows.source, y) + static_cast<size_t>(x) * kPixelBytes;
        return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + rows.source.stride))};
    }
    return {pairAtEdge(rows, x, y), pairAtEdge(rows, x, y + 1)};
}

struct Block {
    int32_t first;
    int32_t count;
    Turns turns;
    Positions images[kImages];
};

// One row of the source, the result and the mask (null without one).
struct RowPointers {
    const uint8_t* source;
    uint8_t* result;
    const uint8_t* mask;
};

inline RowPointers rowPointers(const PassRows& rows, int32_t y) {
    return {rowOf(rows.source, y), rowOf(rows.result, y), hasMask(rows) ? rowOf(rows.mask, y) : nullptr};
}

// Pixel x of the row, from the block's positions of `image` at i; copied where the block
// lies outside the ellipse.
template <typename Lanes>
void writePixel(const PassRows& rows, const RowPointers& row, int32_t x, const Block& block, int32_t i, Image image) {
    const uint8_t* source = row.source + static_cast<size_t>(x) * kPixelBytes;
    uint8_t* out = row.result + static_cast<size_t>(x) * kPixelBytes;
    if (!block.turns.inside[i]) {
        std::memcpy(out, source, kPixelBytes);
        return;
    }
    const Positions& at = block.images[image];
    Lanes::sample(rows, at.wholeU[i], at.wholeV[i], at.fractionU[i], at.fractionV[i], out);
    if (row.mask) blendMaskedPixel(row.mask + static_cast<size_t>(x) * rows.mask.bytesPerPixel, source, out);
}

template <typename Lanes>
void mirroredRow(const TwirlGeometry& g, const PassRows& rows, int32_t y) {
    const int32_t mirrorY = rows.height - y;
    if (mirrorY < y) return;  // written with row mirrorY
    const bool hasMirrorY = mirrorY < rows.height && mirrorY != y;
    const double dy = (y - g.centreY) * g.scaleY;
    const RowPointers here = rowPointers(rows, y);
    const RowPointers mirrored = hasMirrorY ? rowPointers(rows, mirrorY) : here;

    Block block;
    const int32_t end = rows.width / 2 + 1;
    for (block.first = 0; block.first < end; block.first += kBlock) {
        block.count = end - block.first < kBlock ? end - block.first : kBlock;
        turnsOfBlock<Lanes>(g, dy * dy, block.first, block.count, block.turns);
        positionsOfBlock<Lanes>(g, dy, block.turns, block.count, block.images);
        for (int32_t i = 0; i < block.count; ++i) {
            const int32_t x = block.first + i;
            const int32_t mirrorX = rows.width - x;
            const bool hasMirrorX = mirrorX < rows.width && mirrorX != x;
            writePixel<Lanes>(rows, here, x, block, i, kHere);
            if (hasMirrorX) writePixel<Lanes>(rows, here, mirrorX, block, i, kMirroredX);
            if (!hasMirrorY) continue;
            writePixel<Lanes>(rows, mirrored, x, block, i, kMirroredY);
            if (hasMirrorX) writePixel<Lanes>(rows, mirrored, mirrorX, block, i, kMirroredBoth);
        }
    }
}

}  // namespace
}  // namespace twirlrows
