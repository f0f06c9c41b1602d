/*
 * Reads the orientation from an EXIF block, turns a picture's pixels to match and sets the block's
 * value to upright. exifOrientation and setExifOrientationUpright share orientationValue, which
 * finds the value's place and byte order, so one reads exactly where the other writes. A caller
 * reads the orientation, passes it to orientedImage and marks the block upright; if the pixels are
 * turned and the block is not marked, a viewer that heeds EXIF turns the picture again.
 */
#include "plugfx/exif_orientation.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "plugfx/exif_block.h"

namespace plugfx {

namespace {

// Where the orientation's value lies in the block, checked against its size at each step.
std::optional<std::pair<size_t, bool>> orientationValue(const std::vector<uint8_t>& exif) {
    const auto tiff = tiffStructure(exif);
    if (!tiff) return std::nullopt;
    const auto directory = directoryAt(*tiff, tiff->number(4, 4));
    if (!directory) return std::nullopt;
    for (uint32_t i = 0; i < directory->entries; ++i) {
        const size_t entry = directory->firstEntry + i * kExifEntrySize;
        // An orientation entry of another type or count is passed over and the search goes on,
        // since the callers take the value to be one 2-byte number.
        if (tiff->number(entry, 2) == kOrientationTag && tiff->number(entry + 2, 2) == kExifShort &&
            tiff->number(entry + 4, 4) == 1) {
            // One short fits inside the entry, so the value is in its last four bytes and there is
            // no offset to follow.
            return std::make_pair(entry + 8, tiff->littleEndian);
        }
    }
    return std::nullopt;
}

// The stored pixel that shows at (x, y) of the upright picture.
std::pair<int32_t, int32_t> storedPosition(int orientation, int32_t x, int32_t y, int32_t width, int32_t height) {
    // `width` and `height` are the stored picture's. With orientation 6 and a stored picture of 4
    // by 3, the upright one is 3 by 4: its (0, 0) comes from (0, 2), the stored lower left corner,
    // and its (2, 3) from (3, 0).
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
    const uint32_t orientation = TiffStructure{exif, value->second}.number(value->first, 2);
    // A missing value and one outside 1 to 8 both count as 1, upright.
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

// Overwrites two bytes in place, so the block keeps its size and its offsets stay right. A block
// without an orientation is left as it is.
void setExifOrientationUpright(std::vector<uint8_t>& exif) {
    const auto value = orientationValue(exif);
    if (!value) return;
    exif[value->first] = value->second ? 1 : 0;
    exif[value->first + 1] = value->second ? 0 : 1;
}

Image orientedImage(const Image& stored, int orientation) {
    // Orientations 5 to 8 include a quarter turn, so the sides change places.
    const bool exchanged = orientation >= 5 && orientation <= 8;
    Image upright(exchanged ? stored.height : stored.width, exchanged ? stored.width : stored.height, stored.hasAlpha);
    for (int32_t y = 0; y < upright.height; ++y) {
        for (int32_t x = 0; x < upright.width; ++x) {
            // Goes through the upright pixels and asks where each comes from, so that none is left
            // unfilled.
            const auto [fromX, fromY] = storedPosition(orientation, x, y, stored.width, stored.height);
            const uint8_t* from = stored.pixel(fromX, fromY);
            std::copy(from, from + 4, upright.pixel(x, y));
        }
    }
    // Copied as it is: an orientation recorded in the metadata is not changed here.
    upright.metadata = stored.metadata;
    upright.fileBitsPerChannel = stored.fileBitsPerChannel;
    upright.fileGrey = stored.fileGrey;
    return upright;
}

}  // namespace plugfx
