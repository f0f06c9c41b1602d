// SurfaceWave's pairs found several pixels at a time. Every step is one IEEE operation
// on each lane, the same as the one-by-one form's, so the lanes give the same pairs.
//
// Included only by the file of one instruction set, which gives its vector operations
// as a record of Lanes: the type Doubles of kCount lanes and the operations below.
#pragma once

#include <cstdint>

#include "swirlwork/surface_wave_pixels.h"

namespace {

// Each lane's whole degree of direction: the one carried from the pixel before where
// sameWholeDegree holds for it in every lane, as it mostly does, and otherwise
// changedDirection lane by lane. `direction` becomes the last lane's.
template <typename Lanes>
inline void laneDirections(const WaveRow& row, typename Lanes::Doubles dx, typename Lanes::Doubles distance,
                           int32_t& direction, int32_t* directions) {
    using Doubles = typename Lanes::Doubles;
    const SurfaceWaveGeometry& g = row.g;
    const int32_t guess = direction;
    const int32_t next = guess == 359 ? 0 : guess + 1;
    const Doubles dy = Lanes::broadcast(row.dy);
    const Doubles threshold = Lanes::mul(Lanes::broadcast(kSameDegreeMargin), distance);
    const Doubles pastRay =
        Lanes::sub(Lanes::mul(dx, Lanes::broadcast(g.cosine[guess])), Lanes::mul(dy, Lanes::broadcast(g.sine[guess])));
    const Doubles beforeRay =
        Lanes::sub(Lanes::mul(dx, Lanes::broadcast(g.cosine[next])), Lanes::mul(dy, Lanes::broadcast(g.sine[next])));
    const int32_t same = Lanes::signs(
        Lanes::bothTrue(Lanes::greater(pastRay, threshold), Lanes::less(beforeRay, Lanes::negated(threshold))));
    for (int32_t lane = 0; lane < Lanes::kCount; ++lane) directions[lane] = guess;
    if (same == (1 << Lanes::kCount) - 1) return;
    double dxs[Lanes::kCount], distances[Lanes::kCount];
    Lanes::store(dxs, dx);
    Lanes::store(distances, distance);
    for (int32_t lane = 0; lane < Lanes::kCount; ++lane) {
        if (!((same >> lane) & 1)) directions[lane] = changedDirection(row, guess, dxs[lane], distances[lane]);
    }
    direction = directions[Lanes::kCount - 1];
}

// trunc(distance * phasePerPixel) % 360 in every lane. The product p lies in [0, 2^31)
// (the waves are bounded so), so it truncates exactly as an int32. p / 360 is k + j / 360
// with whole k and j from 0 to 359; p kTurnsPerDegree + 1 / 720, three roundings of at
// most 2^-30 each, lies within 1e-8 of k + (j + 1/2) / 360 and so truncates to k, and
// p - 360 k is exact.
constexpr double kTurnsPerDegree = 1.0 / 360.0;

template <typename Lanes>
inline void phaseIndices(typename Lanes::Doubles distance, double phasePerPixel, int32_t* phases) {
    using Doubles = typename Lanes::Doubles;
    const Doubles whole = Lanes::truncated(Lanes::mul(distance, Lanes::broadcast(phasePerPixel)));
    const Doubles turns = Lanes::truncated(
        Lanes::add(Lanes::mul(whole, Lanes::broadcast(kTurnsPerDegree)), Lanes::broadcast(0.5 / 360.0)));
    Lanes::storeTruncated(Lanes::sub(whole, Lanes::mul(turns, Lanes::broadcast(360.0))), phases);
}

// Phase and direction of pixels start to start + count * groups - 1, kCount at a time.
template <typename Lanes>
inline void phasesAndDirections(const WaveRow& row, int32_t start, int32_t groups, int32_t& direction, int32_t* phases,
                                int32_t* directions) {
    using Doubles = typename Lanes::Doubles;
    constexpr int32_t count = Lanes::kCount;
    const Doubles centreX = Lanes::broadcast(row.g.centreX);
    const Doubles dySquared = Lanes::broadcast(row.dySquared);
    for (int32_t i = 0; i < groups * count; i += count) {
        const Doubles dx = Lanes::sub(Lanes::ramp(start + i), centreX);
        const Doubles distance = Lanes::sqrt(Lanes::add(Lanes::mul(dx, dx), dySquared));
        phaseIndices<Lanes>(distance, row.g.phasePerPixel, phases + i);
        laneDirections<Lanes>(row, dx, distance, direction, directions + i);
    }
}

// The pairs of pixels start to end - 1, kCount at a time and the rest one by one: first
// every phase and direction, then every pair, so that each loop is short enough for the
// processor to work on several of its steps at once.
template <typename Lanes>
void pairInLanes(const WaveRow& row, int32_t start, int32_t end, int32_t& direction, const uint8_t** paired) {
    using Doubles = typename Lanes::Doubles;
    constexpr int32_t count = Lanes::kCount;
    const SurfaceWaveGeometry& g = row.g;
    const int32_t groups = (end - start) / count;
    int32_t phases[kStretchPixels], directions[kStretchPixels];
    phasesAndDirections<Lanes>(row, start, groups, direction, phases, directions);

    const Doubles amplitude = Lanes::broadcast(g.amplitude);
    const Doubles y = Lanes::broadcast(row.y);
    const Doubles minusOne = Lanes::broadcast(-1.0);
    const Doubles width = Lanes::broadcast(row.width);
    const Doubles height = Lanes::broadcast(row.height);
    for (int32_t i = 0; i < groups * count; i += count) {
        const Doubles displacement = Lanes::mul(amplitude, Lanes::gather(g.sine, phases + i));
        const Doubles pairedX =
            Lanes::add(Lanes::ramp(start + i), Lanes::mul(displacement, Lanes::gather(g.cosine, directions + i)));
        const Doubles pairedY = Lanes::add(y, Lanes::mul(displacement, Lanes::gather(g.sine, directions + i)));

        // As pairedPixel: tested before truncating; outside lanes truncate 0 instead.
        const Doubles inside =
            Lanes::bothTrue(Lanes::bothTrue(Lanes::greater(pairedX, minusOne), Lanes::less(pairedX, width)),
                            Lanes::bothTrue(Lanes::greater(pairedY, minusOne), Lanes::less(pairedY, height)));
        const int32_t insideLanes = Lanes::signs(inside);
        int32_t columns[count], lines[count];
        Lanes::storeTruncated(Lanes::bothTrue(pairedX, inside), columns);
        Lanes::storeTruncated(Lanes::bothTrue(pairedY, inside), lines);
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
