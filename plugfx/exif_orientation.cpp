#include "plugfx/exif_orientation.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace plugfx {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntrySize = 12;

struct TiffReader {
    const std::vector<uint8_t>& bytes;
    bool littleEndian;

    uint32_t number(size_t at, size_t size) const {
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint32_t byte = bytes[littleEndian ? at + size - 1 - i : at + i];
            value = value << 8 | byte;
        }
        return value;
    }
};

// Where the orientation's value lies in the block, checked against its size at each step.
std::optional<std::pair<size_t, bool>> orientationValue(const std::vector<uint8_t>& exif) {
    if (exif.size() < 8) return std::nullopt;
    const bool littleEndian = exif[0] == 'I' && exif[1] == 'I';
    if (!littleEndian && !(exif[0] == 'M' && exif[1] == 'M')) return std::nullopt;
    const TiffReader tiff{exif, littleEndian};
    if (tiff.number(2, 2) != 42) return std::nullopt;
    const uint64_t directory = tiff.number(4, 4);
    if (directory + 2 > exif.size()) return std::nullopt;
    const uint64_t entries = tiff.number(directory, 2);
    if (directory + 2 + entries * kEntrySize > exif.size()) return std::nullopt;
    for (uint64_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * kEntrySize;
        if (tiff.number(entry, 2) == kOrientationTag && tiff.number(entry + 2, 2) == kShortType &&
            tiff.number(entry + 4, 4) == 1) {
            return std::make_pair(entry + 8, littleEndian);
        }
    }
    return std::nullopt;
}

// The stored pixel that shows at (x, y) of the upright picture.
std::pair<int32_t, int32_t> storedPosition(int orientation, int32_t x, int32_t y, int32_t width, int32_t height) {
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {y, height - 1 - x};
        case 7: return {width - 1 - y, height - 1 - x};
        case 8: return {width - 1 - y, x};
        default: return {x, y};
    }
}

}  // namespace

int exifOrientation(const std::vector<uint8_t>& exif) {
    const auto value = orientationValue(exif);
    if (!value) return 1;
    const uint32_t orientation = TiffReader{exif, value->second}.number(value->first, 2);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

void setExifOrientationUpright(std::vector<uint8_t>& exif) {
    const auto value = orientationValue(exif);
    if (!value) return;
    exif[value->first] = value->second ? 1 : 0;
    exif[value->first + 1] = value->second ? 0 : 1;
}

Image orientedImage(const Image& stored, int orientation) {
    const bool exchanged = orientation >= 5 && orientation <= 8;
    Image upright(exchanged ? stored.height : stored.width, exchanged ? stored.width : stored.height, stored.hasAlpha);
    for (int32_t y = 0; y < upright.height; ++y) {
        for (int32_t x = 0; x < upright.width; ++x) {
            const auto [fromX, fromY] = storedPosition(orientation, x, y, stored.width, stored.height);
            const uint8_t* from = stored.pixel(fromX, fromY);
            std::copy(from, from + 4, upright.pixel(x, y));
        }
    }
    upright.metadata = stored.metadata;
    upright.fileBitsPerChannel = stored.fileBitsPerChannel;
    upright.fileGrey = stored.fileGrey;
    return upright;
}

}  // namespace plugfx
