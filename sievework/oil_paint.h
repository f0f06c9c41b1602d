// OilPaintFilter: every result pixel is the average colour of the most frequent
// intensity level among the pixels of its square brush, clipped to the picture.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_choice.h"
#include "frame/pass_rows.h"
#include "frame/progress.h"

constexpr int32_t kLargestBrush = 5;
constexpr int32_t kFewestLevels = 10;
constexpr int32_t kMostLevels = 255;

inline double weightedRed(uint8_t red) {
    return 0.3 * red;
}

inline double weightedGreen(uint8_t green) {
    return 0.59 * green;
}

inline double weightedBlue(uint8_t blue) {
    return 0.11 * blue;
}

// 0.3 red + 0.59 green + 0.11 blue, red and green summed first, truncated. The weights
// are not exact in binary, so grey 1 gives 0 and grey 101 gives 100.
inline int32_t oilPaintIntensity(const uint8_t* pixel) {
    return static_cast<int32_t>((weightedRed(pixel[2]) + weightedGreen(pixel[1])) + weightedBlue(pixel[0]));
}

// Computed once per pass, so that every pixel of the pass is scaled by the same double.
inline double oilPaintLevelsPerIntensity(int32_t highestLevel) {
    return highestLevel / 255.0;
}

inline int32_t oilPaintLevel(int32_t intensity, double levelsPerIntensity) {
    return static_cast<int32_t>(intensity * levelsPerIntensity);
}

// Every product of the intensity and the level of every intensity, made once per pass
// by the functions above: the same doubles, so the same levels, at a few loads a pixel.
struct OilPaintLevelTables {
    double red[256];
    double green[256];
    double blue[256];
    uint8_t ofIntensity[256];
};

void makeOilPaintLevelTables(double levelsPerIntensity, OilPaintLevelTables* tables);

inline uint8_t tabledLevel(const OilPaintLevelTables& tables, const uint8_t* pixel) {
    const int32_t intensity =
        static_cast<int32_t>((tables.red[pixel[2]] + tables.green[pixel[1]]) + tables.blue[pixel[0]]);
    return tables.ofIntensity[intensity];
}

// A level and how many pixels of a window it holds, as one number that orders levels as
// the passes choose them: a higher count first, then the lower level.
constexpr uint32_t levelRank(uint32_t count, uint32_t level) {
    return count << 8 | (255 - level);
}

inline uint32_t rankedCount(uint32_t rank) {
    return rank >> 8;
}

inline uint32_t rankedLevel(uint32_t rank) {
    return 255 - (rank & 255);
}

// Fills bytes 0 to 2 of every result pixel from a brush of the given radius over levels
// 0 to highestLevel, blending each pixel under the rows' mask right after it is painted
// when they have one, and reports (y, height) after every 40th row. False, with
// nothing written, when the work buffers cannot be had.
typedef bool (*OilPaintWalk)(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

// Counts every window afresh.
bool oilPaintWalkReference(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

// The same bytes from a histogram that slides along each row.
bool oilPaintWalkSliding(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

// The same bytes from histograms of the columns' counts, sixteen levels at a time, and
// the best level's colours summed sixteen bytes at a time; the AVX2 form slides the
// counts thirty-two levels at a time.
bool oilPaintWalkColumnsSse2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);
bool oilPaintWalkColumnsAvx2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

// The same bytes, sixteen pixels at a time with a brush of radius 1, from the
// histograms of columns otherwise.
bool oilPaintWalkSse2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

// The same, the larger brushes' counts thirty-two levels at a time.
bool oilPaintWalkAvx2(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress);

extern const PassForms<OilPaintWalk> kOilPaintWalks;

HostHandle oilPaintFilterHandler(HostHandle p, int32_t brushSize, int32_t smoothness, HostHandle mask,
                                 HostHandle progress);
