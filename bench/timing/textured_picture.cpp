/*
 * Paints a synthetic landscape into a caller's pixel buffer, and checksums such a buffer or writes
 * it to a file. Every colour follows from the pixel's coordinates and the picture height through
 * integer arithmetic, with no stored state, so one size gives the same pixels each time. For each
 * pixel the painter finds the horizon of its column, then chooses sky, stone or ground, which draw
 * on noise hashed from lattice points; separate layer numbers keep their patterns apart. Buffers
 * hold blue, green, red and perhaps a fourth byte, in rows rowStride bytes apart.
 */
#include "bench/timing/textured_picture.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Channels may leave 0 to 255 while a colour is being mixed; byteOf clamps them at the end.
struct Colour {
    int32_t blue, green, red;
};

// A fixed pseudo-random value 0 to 255 for each lattice point of one layer of noise.
int32_t latticeValue(int32_t x, int32_t y, uint32_t layer) {
    // Unsigned arithmetic wraps by definition, where the same products in int32_t would overflow.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + layer * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int32_t>((h ^ (h >> 16)) & 0xFF);
}

// 3t^2 - 2t^3 for t in 256ths: eases the noise across each lattice cell.
int32_t eased(int32_t t) {
    // t = 64 gives 4096 * 640 / 65536 = 40, and t = 128 stays 128.
    return t * t * (768 - 2 * t) / 65536;
}

// Value noise 0 to 255 on a lattice of the given cell size.
int32_t valueNoise(int32_t x, int32_t y, int32_t cell, uint32_t layer) {
    const int32_t cx = x / cell;
    const int32_t cy = y / cell;
    const int32_t sx = eased(x % cell * 256 / cell);
    const int32_t sy = eased(y % cell * 256 / cell);
    // Both edges are kept in 256ths until the last division: corners 100 and 200 with sx = 128
    // give 38400, which is 150 * 256.
    const int32_t top = latticeValue(cx, cy, layer) * 256 +
                        (latticeValue(cx + 1, cy, layer) - latticeValue(cx, cy, layer)) * sx;
    const int32_t bottom = latticeValue(cx, cy + 1, layer) * 256 +
                           (latticeValue(cx + 1, cy + 1, layer) - latticeValue(cx, cy + 1, layer)) * sx;
    return (top * 256 + (bottom - top) * sy) / 65536;
}

// Octaves of value noise from coarse to fine, each half as strong: 0 to 255.
int32_t fractalNoise(int32_t x, int32_t y, int32_t coarsestCell, uint32_t layer) {
    int32_t sum = 0;
    int32_t weight = 128;
    int32_t weights = 0;
    // From 512 the cells are 512, 128, 32, 8 and 2, with weights 128 down to 8 that sum to 248.
    // Dividing by the sum actually used keeps the range; coarsestCell must be at least 2, or that
    // sum is 0.
    for (int32_t cell = coarsestCell; cell >= 2 && weight > 0; cell /= 4, weight /= 2) {
        sum += valueNoise(x, y, cell, layer++) * weight;
        weights += weight;
    }
    return sum / weights;
}

uint8_t byteOf(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Sky from deep blue to pale towards the horizon, with soft clouds.
Colour sky(int32_t x, int32_t y, int32_t height) {
    const int32_t down = y * 512 / height;
    // Tripling y flattens the clouds. Noise up to 120 leaves clear sky; 180 gives a cloud of 120,
    // adding 30 to blue and 60 to green and red.
    const int32_t cloud = std::max(0, fractalNoise(x, y * 3, 512, 10) - 120) * 2;
    return {200 + down / 8 + cloud / 4, 110 + down / 3 + cloud / 2, 60 + down / 2 + cloud / 2};
}

// Grass and earth: coarse patches of colour with fine grain on top.
Colour ground(int32_t x, int32_t y) {
    const int32_t patch = fractalNoise(x, y, 256, 20);
    const int32_t grain = valueNoise(x, y, 2, 30) - 128 + (valueNoise(x, y, 6, 31) - 128) / 2;
    return {30 + patch / 6 + grain / 3, 70 + patch / 2 + grain / 2, 50 + (255 - patch) / 3 + grain / 2};
}

// Stones with flat shading and hard rims, scattered over some of the cells of a grid.
bool stone(int32_t x, int32_t y, Colour* colour) {
    constexpr int32_t kCell = 300;
    const int32_t cellX = x / kCell;
    const int32_t cellY = y / kCell;
    if (latticeValue(cellX, cellY, 40) > 110) return false;
    const int32_t radius = 20 + latticeValue(cellX, cellY, 41) / 3;
    // The centre keeps a radius away from the cell's sides, so a stone never crosses into the next
    // cell and testing the pixel's own cell is enough. At radius 105 the offset is at most 105 +
    // 89 = 194.
    const int32_t dx = x - (cellX * kCell + radius + latticeValue(cellX, cellY, 42) * (kCell - 2 * radius) / 256);
    const int32_t dy = y - (cellY * kCell + radius + latticeValue(cellX, cellY, 43) * (kCell - 2 * radius) / 256);
    if (dx * dx + dy * dy >= radius * radius) return false;
    const int32_t shade = 150 - (dx + dy) * 60 / radius + valueNoise(x, y, 3, 44) / 8;
    *colour = {shade, shade + 5, shade + 15};
    return true;
}

// Hills along a gently rolling horizon.
Colour landscape(int32_t x, int32_t y, int32_t height) {
    const int32_t roll = valueNoise(x, 0, 900, 1) + (valueNoise(x, 0, 150, 2) - 128) / 4;
    // With height 3000 and roll 128 the horizon lies at 750 + 600 = 1350. The noise is read at y =
    // 0, so a column has one horizon.
    const int32_t horizon = height / 4 + roll * height / 640;
    if (y < horizon) return sky(x, y, height);
    Colour colour;
    if (stone(x, y, &colour)) return colour;
    return ground(x, y);
}

}  // namespace

void paintTexturedPicture(uint8_t* pixels, uint32_t rowStride, int32_t width, int32_t height,
                          uint32_t bytesPerPixel) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = pixels + static_cast<size_t>(y) * rowStride;
        for (int32_t x = 0; x < width; ++x, pixel += bytesPerPixel) {
            const Colour colour = landscape(x, y, height);
            pixel[0] = byteOf(colour.blue);
            pixel[1] = byteOf(colour.green);
            pixel[2] = byteOf(colour.red);
            if (bytesPerPixel == 4) pixel[3] = 255;
        }
    }
}

uint32_t pictureChecksum(const uint8_t* pixels, uint32_t rowStride, int32_t width, int32_t height,
                         uint32_t bytesPerPixel) {
    uint32_t hash = 2166136261u;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowStride;
        for (size_t i = 0; i < static_cast<size_t>(width) * bytesPerPixel; ++i) hash = (hash ^ row[i]) * 16777619u;
    }
    return hash;
}

bool writePortableMap(const std::string& path, const uint8_t* pixels, uint32_t rowStride, int32_t width,
                      int32_t height, uint32_t bytesPerPixel) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    if (bytesPerPixel == 3) {
        std::fprintf(file.get(), "P6\n%d %d\n255\n", width, height);
    } else {
        std::fprintf(file.get(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width,
                     height);
    }
    std::vector<uint8_t> line(static_cast<size_t>(width) * bytesPerPixel);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pixel = pixels + static_cast<size_t>(y) * rowStride;
        for (size_t i = 0; i < line.size(); i += bytesPerPixel) {
            line[i] = pixel[i + 2];
            line[i + 1] = pixel[i + 1];
            line[i + 2] = pixel[i];
            if (bytesPerPixel == 4) line[i + 3] = pixel[i + 3];
        }
        if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) return false;
    }
    // Releasing the pointer leaves this as the only close, and its result matters because buffered
    // bytes may fail to reach the file only now. The early returns leave closing to the pointer.
    return std::fclose(file.release()) == 0;
}
