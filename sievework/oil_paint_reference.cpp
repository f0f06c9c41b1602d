/*
 * Paints every pixel by counting its whole window afresh, with nothing carried over from the
 * neighbouring pixel. The walk obtains one set of level buffers per worker, hands bands of rows to
 * the workers and releases the sets once the bands are done. For each pixel, the window's pixels
 * are counted and summed by level, then one scan writes the winning level's average and zeroes the
 * counts for the next pixel.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/mask_blend.h"
#include "frame/row_workers.h"
#include "sievework/oil_paint.h"

namespace {

// Per level, for the window of the current pixel. Counts are back at 0 between
// pixels; sums keep stale values, so a level's first pixel stores instead of adding.
struct LevelBuffers {
    // A byte holds a count only up to 255: radius 7 gives 15 * 15 = 225 pixels, while radius 8
    // would give 289 and could wrap.
    uint8_t* counts;
    uint32_t* redSums;
    uint32_t* greenSums;
    uint32_t* blueSums;
};

void releaseBuffers(const LevelBuffers& buffers) {
    std::free(buffers.counts);
    std::free(buffers.redSums);
    std::free(buffers.greenSums);
    std::free(buffers.blueSums);
}

// Only the counts are zeroed, since the sums are stored before they are read. On failure the
// partial set is freed here, where free ignores the null members, so the caller owns nothing.
bool obtainBuffers(int32_t highestLevel, LevelBuffers* buffers) {
    const size_t levels = static_cast<size_t>(highestLevel) + 1;
    buffers->counts = static_cast<uint8_t*>(std::malloc(levels));
    buffers->redSums = static_cast<uint32_t*>(std::malloc(levels * sizeof(uint32_t)));
    buffers->greenSums = static_cast<uint32_t*>(std::malloc(levels * sizeof(uint32_t)));
    buffers->blueSums = static_cast<uint32_t*>(std::malloc(levels * sizeof(uint32_t)));
    if (buffers->counts && buffers->redSums && buffers->greenSums && buffers->blueSums) {
        std::memset(buffers->counts, 0, levels);
        return true;
    }
    releaseBuffers(*buffers);
    return false;
}

struct Brush {
    int32_t radius;
    int32_t highestLevel;
    double levelsPerIntensity;
};

// The level must lie within 0 to highestLevel, as it indexes the buffers unchecked. Reds of 10 and
// 20 on one level store 10, then add up to 30 with a count of 2.
void countPixel(const uint8_t* pixel, int32_t level, const LevelBuffers& buffers) {
    if (++buffers.counts[level] == 1) {
        buffers.redSums[level] = pixel[2];
        buffers.greenSums[level] = pixel[1];
        buffers.blueSums[level] = pixel[0];
    } else {
        buffers.redSums[level] += pixel[2];
        buffers.greenSums[level] += pixel[1];
        buffers.blueSums[level] += pixel[0];
    }
}

// Writes the average colour of the most frequent level, the lowest on a tie; the
// same scan puts every count back to 0.
void writeMostFrequentAverage(int32_t highestLevel, const LevelBuffers& buffers, uint8_t* out) {
    int32_t best = 0;
    uint32_t bestCount = 0;
    for (int32_t level = 0; level <= highestLevel; ++level) {
        if (buffers.counts[level] > bestCount) {
            best = level;
            bestCount = buffers.counts[level];
        }
        // Cleared only after the comparison has read it; bestCount keeps the winner's count for
        // the divisions.
        buffers.counts[level] = 0;
    }
    // The window holds the pixel itself, so the best level counts at least one.
    out[2] = static_cast<uint8_t>(buffers.redSums[best] / bestCount);
    out[1] = static_cast<uint8_t>(buffers.greenSums[best] / bestCount);
    out[0] = static_cast<uint8_t>(buffers.blueSums[best] / bestCount);
}

// The window shrinks at the edges: with radius 2, a corner pixel of a large picture counts 3 * 3
// pixels, not 25.
void paintPixel(const PassRows& rows, const Brush& brush, const LevelBuffers& buffers, int32_t x, int32_t y) {
    const int32_t left = std::max(0, x - brush.radius);
    const int32_t right = std::min(rows.width - 1, x + brush.radius);
    const int32_t top = std::max(0, y - brush.radius);
    const int32_t bottom = std::min(rows.height - 1, y + brush.radius);
    for (int32_t yy = top; yy <= bottom; ++yy) {
        for (int32_t xx = left; xx <= right; ++xx) {
            const uint8_t* pixel = sourcePixel(rows, xx, yy);
            countPixel(pixel, oilPaintLevel(oilPaintIntensity(pixel), brush.levelsPerIntensity), buffers);
        }
    }
    writeMostFrequentAverage(brush.highestLevel, buffers, resultPixel(rows, x, y));
}

}  // namespace

namespace {

struct ReferencePass {
    const PassRows* rows;
    Brush brush;
    LevelBuffers* workerBuffers;
};

void paintBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    const ReferencePass& p = *static_cast<const ReferencePass*>(pass);
    const PassRows& rows = *p.rows;
    for (int32_t y = first; y < end; ++y) {
        for (int32_t x = 0; x < rows.width; ++x) {
            paintPixel(rows, p.brush, p.workerBuffers[worker], x, y);
            // The blend takes the painted colour from the result, so it must follow paintPixel.
            if (hasMask(rows))
                blendMaskedPixel(maskPixel(rows, x, y), sourcePixel(rows, x, y), resultPixel(rows, x, y));
        }
    }
}

}  // namespace

bool oilPaintWalkReference(const PassRows& rows, int32_t radius, int32_t highestLevel, const Progress& progress) {
    const int32_t workers = rowWorkerCount(rows);
    LevelBuffers buffers[kMostRowWorkers];
    for (int32_t w = 0; w < workers; ++w) {
        if (obtainBuffers(highestLevel, &buffers[w])) continue;
        // The failed worker's set is already freed, so only earlier ones go back: if worker 2
        // fails, sets 0 and 1.
        for (int32_t obtained = 0; obtained < w; ++obtained) releaseBuffers(buffers[obtained]);
        return false;
    }
    const ReferencePass pass{&rows, Brush{radius, highestLevel, oilPaintLevelsPerIntensity(highestLevel)}, buffers};
    runRowBands(&pass, paintBand, rows.height, workers, reportsEvery(progress, 40, rows.height));
    for (int32_t w = 0; w < workers; ++w) releaseBuffers(buffers[w]);
    return true;
}
