// SurfaceWave's pairs found several pixels at a time. Every step is one IEEE operation
// on each lane, the same as the one-by-one form's, so the lanes give the same pairs.
//
// Included only by the file of one instruction set, which passes its vector operations
// as Lanes: exactmath's Sse2Lanes or Avx2Lanes.
#pragma once

#include <cstdint>

#include "swirlwork/surface_wave_pixels.h"

namespace {

// Each lane's whole degree of direction: the one carried from the pixel before where
// sameWholeDegree holds for it in every lane, as it mostly does, and otherwise
// changedDirection lane by lane. `direction` becomes the last lane's.
template <typename Lanes>
inline void laneDirections(const WaveRow& row, typename Lanes::V dx, typename Lanes::V distance, int32_t& direction,
                           int32_t* directions) {
    using V = typename Lanes::V;
    const SurfaceWaveGeometry& g = row.g;
    const int32_t guess = direction;
    const int32_t next = guess == 359 ? 0 : guess + 1;
    const V dy = Lanes::set1(row.dy);
    const V threshold = Lanes::mul(Lanes::set1(kSameDegreeMargin), distance);
    const V minusThreshold = Lanes::bitXor(threshold, Lanes::set1(-0.0));
    const V pastRay =
        Lanes::sub(Lanes::mul(dx, Lanes::set1(g.cosine[guess])), Lanes::mul(dy, Lanes::set1(g.sine[guess])));
    const V beforeRay =
        Lanes::sub(Lanes::mul(dx, Lanes::set1(g.cosine[next])), Lanes::mul(dy, Lanes::set1(g.sine[next])));
    const int32_t same =
        Lanes::mask(Lanes::bitAnd(Lanes::greater(pastRay, threshold), Lanes::less(beforeRay, minusThreshold)));
    for (int32_t lane = 0; lane < Lanes::kLanes; ++lane) directions[lane] = guess;
    if (same == (1 << Lanes::kLanes) - 1) return;
    double dxs[Lanes::kLanes], distances[Lanes::kLanes];
    Lanes::storeUnaligned(dxs, dx);
    Lanes::storeUnaligned(distances, distance);
    for (int32_t lane = 0; lane < Lanes::kLanes; ++lane) {
        if (!((same >> lane) & 1)) directions[lane] = changedDirection(row, guess, dxs[lane], distances[lane]);
    }
    direction = directions[Lanes::kLanes - 1];
}

// trunc(distance * phasePerPixel) % 360 in every lane. The product p lies in [0, 2^31)
// (the waves are bounded so), so it truncates exactly as an int32. p / 360 is k + j / 360
// with whole k and j from 0 to 359; p kTurnsPerDegree + 1 / 720, three roundings of at
// most 2^-30 each, lies within 1e-8 of k + (j + 1/2) / 360 and so truncates to k, and
// p - 360 k is exact.
constexpr double kTurnsPerDegree = 1.0 / 360.0;

template <typename Lanes>
inline void phaseIndices(typename Lanes::V distance, double phasePerPixel, int32_t* phases) {
    using V = typename Lanes::V;
    const V whole = Lanes::truncated(Lanes::mul(distance, Lanes::set1(phasePerPixel)));
    const V turns =
        Lanes::truncated(Lanes::add(Lanes::mul(whole, Lanes::set1(kTurnsPerDegree)), Lanes::set1(0.5 / 360.0)));
    Lanes::storeTruncated(phases, Lanes::sub(whole, Lanes::mul(turns, Lanes::set1(360.0))));
}

// Phase and direction of pixels start to start + kLanes * groups - 1, kLanes at a time.
template <typename Lanes>
inline void phasesAndDirections(const WaveRow& row, int32_t start, int32_t groups, int32_t& direction, int32_t* phases,
                                int32_t* directions) {
    using V = typename Lanes::V;
    constexpr int32_t count = Lanes::kLanes;
    const V centreX = Lanes::set1(row.g.centreX);
    const V dySquared = Lanes::set1(row.dySquared);
    for (int32_t i = 0; i < groups * count; i += count) {
        const V dx = Lanes::sub(Lanes::sequence(start + i), centreX);
        const V distance = Lanes::sqrt(Lanes::add(Lanes::mul(dx, dx), dySquared));
        phaseIndices<Lanes>(distance, row.g.phasePerPixel, phases + i);
        laneDirections<Lanes>(row, dx, distance, direction, directions + i);
    }
}

// The pairs of pixels start to end - 1, kLanes at a time and the rest one by one: first
// every phase and direction, then every pair, so that each loop is short enough for the
// processor to work on several of its steps at once.
template <typename Lanes>
void pairInLanes(const WaveRow& row, int32_t start, int32_t end, int32_t& direction, const uint8_t** paired) {
    using V = typename Lanes::V;
    constexpr int32_t count = Lanes::kLanes;
    const SurfaceWaveGeometry& g = row.g;
    const int32_t groups = (end - start) / count;
    int32_t phases[kStretchPixels], directions[kStretchPixels];
    phasesAndDirections<Lanes>(row, start, groups, direction, phases, directions);

    const V amplitude = Lanes::set1(g.amplitude);
    const V y = Lanes::set1(row.y);
    const V minusOne = Lanes::set1(-1.0);
    const V width = Lanes::set1(row.width);
    const V height = Lanes::set1(row.height);
    for (int32_t i = 0; i < groups * count; i += count) {
        const V displacement = Lanes::mul(amplitude, Lanes::gather(g.sine, phases + i));
        const V pairedX =
            Lanes::add(Lanes::sequence(start + i), Lanes::mul(displacement, Lanes::gather(g.cosine, directions + i)));
        const V pairedY = Lanes::add(y, Lanes::mul(displacement, Lanes::gather(g.sine, directions + i)));

        // As pairedPixel: tested before truncating; outside lanes truncate 0 instead.
        const V inside = Lanes::bitAnd(Lanes::bitAnd(Lanes::greater(pairedX, minusOne), Lanes::less(pairedX, width)),
                                       Lanes::bitAnd(Lanes::greater(pairedY, minusOne), Lanes::less(pairedY, height)));
        const int32_t insideLanes = Lanes::mask(inside);
        int32_t columns[count], lines[count];
        Lanes::storeTruncated(columns, Lanes::bitAnd(pairedX, inside));
        Lanes::storeTruncated(lines, Lanes::bitAnd(pairedY, inside));
        for (int32_t lane = 0; lane < count; ++lane) {
            const uint8_t* pair =
                (insideLanes >> lane) & 1 ? waveSourcePixel(row, columns[lane], lines[lane]) : nullptr;
            if (pair) __builtin_prefetch(pair);
            paired[i + lane] = pair;
        }
    }
    for (int32_t x = start + groups * count; x < end; ++x) paired[x - start] = fetchedPair(row, x, direction);
}

}  // namespace
