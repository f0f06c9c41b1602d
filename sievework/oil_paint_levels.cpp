/*
 * Fills the 256-entry tables once per pass with each byte's weighted red, green and blue and each
 * intensity's level, sparing the per-pixel computation.
 */
#include "sievework/oil_paint.h"

void makeOilPaintLevelTables(double levelsPerIntensity, OilPaintLevelTables* tables) {
    for (int32_t value = 0; value < 256; ++value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        tables->red[value] = weightedRed(byte);
        tables->green[value] = weightedGreen(byte);
        tables->blue[value] = weightedBlue(byte);
        tables->ofIntensity[value] = static_cast<uint8_t>(oilPaintLevel(value, levelsPerIntensity));
    }
}
