// The walk shared by Twirl's vector rows. Pixels x and width - x lie at dx and -dx from
// the centre (both exact), so they share their distance, their turn, its sine and its
// cosine. The row is walked by x from 0 to width / 2, a block at a time: first the turns
// of the block, then the source positions of x and of its mirror, where that is another
// pixel of the row, then the samples, whose loads no longer wait on the arithmetic.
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

namespace twirlrows {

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

// Lanes gives the type V of kLanes doubles and, on them: set1, add, sub, mul, div, sqrt,
// bitXor, less (all ones where true), mask (bit i for lane i), where(mask, ifSet,
// otherwise), load, store (unaligned), sequence(x) (x, x + 1, ...), truncated(v, whole),
// which stores each lane truncated to an int and returns those as doubles, and
// sinCos(x, sine, cosine), correctly rounded; and sample(rows, iu, iv, fu, fv, out),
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
        Lanes::store(turns.dx + i, dx);
        if (inside == 0) {
            // No turn: what the positions then compute is never used.
            Lanes::store(turns.sine + i, Lanes::set1(0.0));
            Lanes::store(turns.cosine + i, Lanes::set1(1.0));
            continue;
        }
        const V t = Lanes::sub(Lanes::set1(1.0), Lanes::div(Lanes::sqrt(distanceSquared), Lanes::set1(g.radius)));
        const V turn = Lanes::mul(Lanes::mul(Lanes::set1(g.turnAtCentre), t), t);
        // A pixel outside turns by 1/2 here, within the vector sine's and cosine's range:
        // its turn is never used.
        V sine, cosine;
        Lanes::sinCos(Lanes::where(insideMask, turn, Lanes::set1(0.5)), sine, cosine);
        Lanes::store(turns.sine + i, sine);
        Lanes::store(turns.cosine + i, cosine);
    }
}

// u = (c dx - s dy) / scaleX + centreX and v = (s dx + c dy) / scaleY + centreY, for
// each x and, with c (-dx) = -(c dx) and s (-dx) = -(s dx) exactly, for its mirror.
template <typename Lanes>
void positionsOfBlock(const TwirlGeometry& g, double dy, const Turns& turns, int32_t count, Positions& left,
                      Positions& mirror) {
    using V = typename Lanes::V;
    const V minus = Lanes::set1(-0.0);
    for (int32_t i = 0; i < count; i += Lanes::kLanes) {
        const V dx = Lanes::load(turns.dx + i);
        const V c = Lanes::load(turns.cosine + i);
        const V s = Lanes::load(turns.sine + i);
        const V cDx = Lanes::mul(c, dx), sDx = Lanes::mul(s, dx);
        const V sDy = Lanes::mul(s, Lanes::set1(dy)), cDy = Lanes::mul(c, Lanes::set1(dy));
        const auto position = [&](V turnedU, V turnedV, Positions& to) {
            const V u = Lanes::add(Lanes::div(turnedU, Lanes::set1(g.scaleX)), Lanes::set1(g.centreX));
            const V v = Lanes::add(Lanes::div(turnedV, Lanes::set1(g.scaleY)), Lanes::set1(g.centreY));
            // u - trunc(u) is exact, as the reference's fractional part.
            Lanes::store(to.fractionU + i, Lanes::sub(u, Lanes::truncated(u, to.wholeU + i)));
            Lanes::store(to.fractionV + i, Lanes::sub(v, Lanes::truncated(v, to.wholeV + i)));
        };
        position(Lanes::sub(cDx, sDy), Lanes::add(sDx, cDy), left);
        position(Lanes::sub(Lanes::bitXor(cDx, minus), sDy), Lanes::add(Lanes::bitXor(sDx, minus), cDy), mirror);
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

// Asks for the source rows a block will read, so that its loads find them in the
// cache: the turned positions leave the hardware's prefetchers nothing to follow.
inline void prefetchNeighbours(const PassRows& rows, const Positions& at, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = at.wholeU[i] < 0 ? 0 : at.wholeU[i] >= rows.width ? rows.width - 1 : at.wholeU[i];
        const int32_t y = at.wholeV[i] < 0 ? 0 : at.wholeV[i] >= rows.height - 1 ? rows.height - 2 : at.wholeV[i];
        if (y < 0) continue;
        const uint8_t* pixel = rowOf(rows.source, y) + static_cast<size_t>(x) * kPixelBytes;
        __builtin_prefetch(pixel);
        __builtin_prefetch(pixel + rows.source.stride);
    }
}

template <typename Lanes>
inline void samplePixel(const PassRows& rows, const Positions& at, int32_t i, const uint8_t* source,
                        const uint8_t* mask, uint8_t* out) {
    Lanes::sample(rows, at.wholeU[i], at.wholeV[i], at.fractionU[i], at.fractionV[i], out);
    if (mask) blendMaskedPixel(mask, source, out);
}

// A block's turns and positions, from x = first on.
struct Block {
    int32_t first;
    int32_t count;
    Turns turns;
    Positions left;
    Positions mirrored;
};

// What a row's pixels have in common.
struct Row {
    double dy;
    double dySquared;
    const uint8_t* source;
    uint8_t* result;
    const uint8_t* mask;  // null without a mask
    uint32_t maskStep;
};

template <typename Lanes>
void prepareBlock(const TwirlGeometry& g, const PassRows& rows, const Row& row, int32_t first, Block& block) {
    const int32_t end = rows.width / 2 + 1;
    block.first = first;
    block.count = end - first < kBlock ? end - first : kBlock;
    turnsOfBlock<Lanes>(g, row.dySquared, first, block.count, block.turns);
    positionsOfBlock<Lanes>(g, row.dy, block.turns, block.count, block.left, block.mirrored);
    prefetchNeighbours(rows, block.left, block.count);
    prefetchNeighbours(rows, block.mirrored, block.count);
}

template <typename Lanes>
void sampleBlock(const PassRows& rows, const Row& row, const Block& block) {
    for (int32_t i = 0; i < block.count; ++i) {
        const int32_t x = block.first + i;
        const int32_t mirror = rows.width - x;
        const bool hasMirror = mirror < rows.width && mirror != x;
        const size_t l = static_cast<size_t>(x), r = static_cast<size_t>(mirror);
        if (!block.turns.inside[i]) {
            std::memcpy(row.result + l * kPixelBytes, row.source + l * kPixelBytes, kPixelBytes);
            if (hasMirror) std::memcpy(row.result + r * kPixelBytes, row.source + r * kPixelBytes, kPixelBytes);
            continue;
        }
        samplePixel<Lanes>(rows, block.left, i, row.source + l * kPixelBytes,
                           row.mask ? row.mask + l * row.maskStep : nullptr, row.result + l * kPixelBytes);
        if (!hasMirror) continue;
        samplePixel<Lanes>(rows, block.mirrored, i, row.source + r * kPixelBytes,
                           row.mask ? row.mask + r * row.maskStep : nullptr, row.result + r * kPixelBytes);
    }
}

// Each block is prepared, and its source rows asked for, while the block before it is
// sampled.
template <typename Lanes>
void mirroredRow(const TwirlGeometry& g, const PassRows& rows, int32_t y) {
    Row row;
    row.dy = (y - g.centreY) * g.scaleY;
    row.dySquared = row.dy * row.dy;
    row.source = rowOf(rows.source, y);
    row.result = rowOf(rows.result, y);
    row.mask = hasMask(rows) ? rowOf(rows.mask, y) : nullptr;
    row.maskStep = rows.mask.bytesPerPixel;

    Block blocks[2];
    const int32_t end = rows.width / 2 + 1;
    prepareBlock<Lanes>(g, rows, row, 0, blocks[0]);
    for (int32_t first = 0, current = 0; first < end; first += kBlock, current ^= 1) {
        if (first + kBlock < end) prepareBlock<Lanes>(g, rows, row, first + kBlock, blocks[current ^ 1]);
        sampleBlock<Lanes>(rows, row, blocks[current]);
    }
}

}  // namespace twirlrows
