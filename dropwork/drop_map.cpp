#include <cstdlib>

#include "dropwork/water_drops.h"

namespace {

// The bits of one word from bit `first` to bit `last`, both inclusive.
uint32_t bitsFromTo(int32_t first, int32_t last) {
    return (~0u << first) & (~0u >> (kDropMapWordBits - 1 - last));
}

bool anyDrawnInRow(const uint32_t* row, int32_t left, int32_t right) {
    const int32_t firstWord = left / kDropMapWordBits;
    const int32_t lastWord = right / kDropMapWordBits;
    for (int32_t word = firstWord; word <= lastWord; ++word) {
        const int32_t firstBit = word == firstWord ? left % kDropMapWordBits : 0;
        const int32_t lastBit = word == lastWord ? right % kDropMapWordBits : kDropMapWordBits - 1;
        if (row[word] & bitsFromTo(firstBit, lastBit)) return true;
    }
    return false;
}

}  // namespace

bool anyDrawnIn(const DropMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y <= bottom; ++y) {
        if (anyDrawnInRow(dropMapRow(map, y), left, right)) return true;
    }
    return false;
}

void markDrawnRow(const DropMap& map, int32_t y, int32_t left, int32_t right) {
    uint32_t* row = dropMapRow(map, y);
    const int32_t firstWord = left / kDropMapWordBits;
    const int32_t lastWord = right / kDropMapWordBits;
    for (int32_t word = firstWord; word <= lastWord; ++word) {
        const int32_t firstBit = word == firstWord ? left % kDropMapWordBits : 0;
        const int32_t lastBit = word == lastWord ? right % kDropMapWordBits : kDropMapWordBits - 1;
        row[word] |= bitsFromTo(firstBit, lastBit);
    }
}

bool allocateDropMap(int32_t width, int32_t height, DropMap* map) {
    *map = DropMap{nullptr, width, height, dropMapWordsPerRow(width)};
    // The host gives a picture's image size as a 32-bit word, so no real picture has more
    // pixels than fit in one; a larger count comes from a false geometry.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels > UINT32_MAX) return false;
    map->words = static_cast<uint32_t*>(std::calloc(map->wordsPerRow * static_cast<size_t>(height), sizeof(uint32_t)));
    return map->words != nullptr;
}

void freeDropMap(DropMap* map) {
    std::free(map->words);
    map->words = nullptr;
}
