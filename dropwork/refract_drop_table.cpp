#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "dropwork/water_drops.h"

namespace {

// The sum of t * t over the sizes t below `size`: where the table of `size` starts.
size_t lensTableStart(int32_t size) {
    const size_t s = static_cast<size_t>(size);
    return s == 0 ? 0 : (s - 1) * s * (2 * s - 1) / 6;
}

int32_t mostRadius(int32_t largestDropSize) {
    return (largestDropSize - 1) / 2;
}

constexpr int32_t kMostRadius = (kBiggestLargestDropSize - 1) / 2;

// The direction of an offset within the call's largest radius, made the first time it
// is asked for.
const LensDirection& keptDirection(LensTables& tables, int32_t dx, int32_t dy) {
    const int32_t radius = mostRadius(tables.largestDropSize);
    const int32_t side = 2 * radius + 1;
    KeptLensDirection& kept = tables.directions[static_cast<size_t>(dy + radius) * side + (dx + radius)];
    if (!kept.made) kept = {lensDirectionAt(dx, dy), true};
    return kept.direction;
}

// The offsets of the disc in the reference's order, with the reference's values. The
// pull-in depends on the distance alone, so it is made once for each squared distance.
int32_t makeLensTable(int32_t size, LensTables& tables, LensOffset* table) {
    const int32_t radius = size / 2;
    const double lensStrength = dropLensStrength(radius);
    double pulledIn[kMostRadius * kMostRadius + 1];
    for (int32_t squared = 0; squared <= radius * radius; ++squared) pulledIn[squared] = -1;  // not made yet

    const int32_t first = -radius;
    const int32_t last = size - radius - 1;
    int32_t length = 0;
    for (int32_t dy = first; dy <= last; ++dy) {
        for (int32_t dx = first; dx <= last; ++dx) {
            const double distance = offsetDistance(dx, dy);
            if (distance > radius) continue;
            double& pull = pulledIn[dx * dx + dy * dy];
            if (pull < 0) pull = lensPulledIn(distance, lensStrength);
            const LensPoint point = lensPoint(distance, keptDirection(tables, dx, dy), pull);
            table[length++] = LensOffset{static_cast<int8_t>(dx), static_cast<int8_t>(dy),
                                         static_cast<int8_t>(point.sampleDx), static_cast<int8_t>(point.sampleDy),
                                         static_cast<int8_t>(dropShadeChange(point.distance, point.angle, radius))};
        }
    }
    return length;
}

// The table of an even size 2r is that of 2r + 1, of the same radius and lens, short of
// the offsets in its last column and its last row.
int32_t evenTableFromOdd(int32_t radius, const LensOffset* odd, int32_t oddLength, LensOffset* even) {
    int32_t length = 0;
    for (int32_t i = 0; i < oddLength; ++i) {
        if (odd[i].dx < radius && odd[i].dy < radius) even[length++] = odd[i];
    }
    return length;
}

// The table of a drop size with its length, made first if need be: an even size's from
// the odd size above it where the call has that size too.
const LensOffset* lensTableOf(int32_t size, LensTables& tables, int32_t* length) {
    LensOffset* table = tables.offsets + lensTableStart(size);
    int32_t& made = tables.lengths[size];
    if (made < 0 && size % 2 == 0 && size + 1 < tables.largestDropSize) {
        int32_t oddLength = 0;
        const LensOffset* odd = lensTableOf(size + 1, tables, &oddLength);
        made = evenTableFromOdd(size / 2, odd, oddLength, table);
    } else if (made < 0) {
        made = makeLensTable(size, tables, table);
    }
    *length = made;
    return table;
}

}  // namespace

namespace {

// Whether every offset of the drop's disc and every sample it shows lie inside the
// picture: all of them lie within the radius, since the pull-in of the rim is the radius.
bool discInside(const Drop& drop, const PassRows& rows) {
    return drop.x >= drop.radius && drop.x + drop.radius < rows.width && drop.y >= drop.radius &&
           drop.y + drop.radius < rows.height;
}

// Draws every offset of the table, and marks them row by row: a table holds the
// offsets of each of its rows together, left to right.
void drawWholeDisc(const Drop& drop, const PassRows& rows, const DropMap& map, const LensOffset* table,
                   int32_t length) {
    const uint8_t* sourceCentre = sourcePixel(rows, drop.x, drop.y);
    uint8_t* resultCentre = resultPixel(rows, drop.x, drop.y);
    const ptrdiff_t sourceStride = rows.source.stride, resultStride = rows.result.stride;
    const ptrdiff_t sourceStep = rows.source.bytesPerPixel, resultStep = rows.result.bytesPerPixel;
    for (int32_t i = 0; i < length; ++i) {
        const LensOffset& offset = table[i];
        uint8_t* target = resultCentre + offset.dy * resultStride + offset.dx * resultStep;
        std::memcpy(target, sourceCentre + offset.sampleDy * sourceStride + offset.sampleDx * sourceStep, 3);
        applyShadeChange(target, offset.shadeChange);
    }
    for (int32_t i = 0; i < length;) {
        int32_t end = i + 1;
        while (end < length && table[end].dy == table[i].dy) ++end;
        markDrawnRow(map, drop.y + table[i].dy, drop.x + table[i].dx, drop.x + table[end - 1].dx);
        i = end;
    }
}

// Draws the offsets whose target and sample lie inside the picture.
void drawCutDisc(const Drop& drop, const PassRows& rows, const DropMap& map, const LensOffset* table, int32_t length) {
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

}  // namespace

void refractDropFromTable(const Drop& drop, const PassRows& rows, const DropMap& map, LensTables& tables) {
    if (drop.radius == 0) return;
    int32_t length = 0;
    const LensOffset* table = lensTableOf(drop.size, tables, &length);
    if (discInside(drop, rows)) {
        drawWholeDisc(drop, rows, map, table, length);
    } else {
        drawCutDisc(drop, rows, map, table, length);
    }
}

const PassForms<DropRefraction> kDropRefractions = {refractDrop, refractDropFromTable, nullptr, nullptr};

bool allocateLensTables(int32_t largestDropSize, LensTables* tables) {
    // Drop sizes run from 0 to largestDropSize - 1.
    const size_t side = static_cast<size_t>(2 * mostRadius(largestDropSize) + 1);
    tables->offsets = static_cast<LensOffset*>(std::malloc(lensTableStart(largestDropSize) * sizeof(LensOffset)));
    for (int32_t& length : tables->lengths) length = -1;
    tables->directions = static_cast<KeptLensDirection*>(std::calloc(side * side, sizeof(KeptLensDirection)));
    tables->largestDropSize = largestDropSize;
    if (tables->offsets && tables->directions) return true;
    freeLensTables(tables);
    return false;
}

void freeLensTables(LensTables* tables) {
    std::free(tables->offsets);
    std::free(tables->directions);
    tables->offsets = nullptr;
    tables->directions = nullptr;
}

DropLenses openDropLenses(int32_t largestDropSize) {
    DropLenses lenses{chooseForm(kDropRefractions), LensTables{nullptr, {}, nullptr, 0}};
    if (lenses.refract != refractDrop && !allocateLensTables(largestDropSize, &lenses.tables)) {
        lenses.refract = refractDrop;
    }
    return lenses;
}

void closeDropLenses(DropLenses& lenses) {
    freeLensTables(&lenses.tables);
}
