// A WaterDrops occupancy map with storage of its own, for passes called directly.
#pragma once

#include <bitset>
#include <vector>

#include "dropwork/water_drops.h"

namespace testing_support {

struct TestDropMap {
    TestDropMap(int32_t mapWidth, int32_t mapHeight)
        : width(mapWidth), height(mapHeight), words(dropMapWordsPerRow(mapWidth) * static_cast<size_t>(mapHeight)) {}

    // The view shares this object's words, so it stays good only while the object lives and the
    // vector is not resized. The const_cast lets at() build a view from a const map; mark() writes
    // through the same pointer, so at() sees the change.
    DropMap map() const { return {const_cast<uint32_t*>(words.data()), width, height, dropMapWordsPerRow(width)}; }
    bool at(int32_t x, int32_t y) const { return isDrawn(map(), x, y); }
    void mark(int32_t x, int32_t y) { markDrawn(map(), x, y); }
    int markedPixels() const {
        int count = 0;
        for (uint32_t word : words) count += static_cast<int>(std::bitset<32>(word).count());
        return count;
    }

    int32_t width;
    int32_t height;
    std::vector<uint32_t> words;
};

}  // namespace testing_support
