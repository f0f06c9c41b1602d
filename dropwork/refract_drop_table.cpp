#include <cstdlib>
#include <cstring>

#include "dropwork/water_drops.h"

namespace {

// The sum of t * t over the sizes t below `size`: where the table of `size` starts.
size_t lensTableStart(int32_t size) {
    const size_t s = static_cast<size_t>(size);
    return s == 0 ? 0 : (s - 1) * s * (2 * s - 1) / 6;
}

// The offsets of the disc in the reference's order, with the reference's values.
int32_t makeLensTable(int32_t size, LensOffset* table) {
    const int32_t radius = size / 2;
    const double lensStrength = dropLensStrength(radius);
    const int32_t first = -radius;
    const int32_t last = size - radius - 1;
    int32_t length = 0;
    for (int32_t dy = first; dy <= last; ++dy) {
        for (int32_t dx = first; dx <= last; ++dx) {
            LensPoint point;
            if (!lensPointAt(dx, dy, radius, lensStrength, &point)) continue;
            table[length++] = LensOffset{static_cast<int8_t>(dx), static_cast<int8_t>(dy),
                                         static_cast<int8_t>(point.sampleDx), static_cast<int8_t>(point.sampleDy),
                                         static_cast<int8_t>(dropShadeChange(point.distance, point.angle, radius))};
        }
    }
    return length;
}

}  // namespace

void refractDropFromTable(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables& tables) {
    if (drop.radius == 0) return;
    LensOffset* table = tables.offsets + lensTableStart(drop.size);
    int32_t& length = tables.lengths[drop.size];
    if (length < 0) length = makeLensTable(drop.size, table);

    for (int32_t i = 0; i < length; ++i) {
        const LensOffset& offset = table[i];
        const int32_t sampleX = drop.x + offset.sampleDx;
        const int32_t sampleY = drop.y + offset.sampleDy;
        const int32_t targetX = drop.x + offset.dx;
        const int32_t targetY = drop.y + offset.dy;
        if (!insidePicture(rows, sampleX, sampleY) || !insidePicture(rows, targetX, targetY)) continue;

        uint8_t* target = resultPixel(rows, targetX, targetY);
        std::memcpy(target, sourcePixel(rows, sampleX, sampleY), 3);
        markDrawn(map, targetX, targetY);
        applyShadeChange(target, offset.shadeChange);
    }
}

const PassForms<DropRefraction> kDropRefractions = {refractDrop, refractDropFromTable, nullptr, nullptr};

bool allocateLensTables(int32_t largestDropSize, LensTables* tables) {
    // Drop sizes run from 0 to largestDropSize - 1.
    tables->offsets = static_cast<LensOffset*>(std::malloc(lensTableStart(largestDropSize) * sizeof(LensOffset)));
    for (int32_t& length : tables->lengths) length = -1;
    return tables->offsets != nullptr;
}

void freeLensTables(LensTables* tables) {
    std::free(tables->offsets);
    tables->offsets = nullptr;
}

DropLenses openDropLenses(int32_t largestDropSize) {
    DropLenses lenses{chooseForm(kDropRefractions), LensTables{nullptr, {}}};
    if (lenses.refract != refractDrop && !allocateLensTables(largestDropSize, &lenses.tables)) {
        lenses.refract = refractDrop;
    }
    return lenses;
}

void closeDropLenses(DropLenses& lenses) {
    freeLensTables(&lenses.tables);
}
