/*
 * Computes the demo's test picture and its masks pixel by pixel, so that no picture file is
 * needed. demoPicture gives each pixel its background colour and then lets face, or failing that
 * shapes, paint over it; both return whether they did and leave the colour alone if not. The eye
 * positions and the pupil radius serve face and redEyeMask alike, so the mask stays over the
 * pupils when they are moved. enlargedCrops stands apart: it cuts one region out of several
 * pictures for comparison.
 */
#include "plugfx/demo_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plugfx {

namespace {

// The masks are made in this size too, so that a mask's pixel and the picture's pixel at the same
// place belong together.
constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 256;

struct Colour {
    uint8_t r, g, b;
};

struct Eye {
    double x, y;
};
// The centres lie 24 pixels to either side of the head's centre at x = 200; face does not derive
// one from the other, so they have to be moved together.
constexpr Eye kEyes[] = {{176.0, 108.0}, {224.0, 108.0}};
constexpr double kPupilRadius = 7.5;

// Clamps first, because converting a double outside the byte's range is undefined; the fraction is
// then cut off, not rounded.
uint8_t byteOf(double value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Leaves the fourth byte, alpha, as the image had it.
void put(Image& image, int32_t x, int32_t y, Colour colour) {
    uint8_t* pixel = image.pixel(x, y);
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

// Normalised distance from an ellipse's centre: below 1 inside it.
double ellipse(int32_t x, int32_t y, double cx, double cy, double rx, double ry) {
    // The half moves from the pixel's corner to its centre, which keeps shapes symmetrical: around
    // cx = 176, pixels 175 and 176 lie at -0.5 and +0.5.
    const double dx = (x + 0.5 - cx) / rx;
    const double dy = (y + 0.5 - cy) / ry;
    return std::sqrt(dx * dx + dy * dy);
}

// A fixed pseudo-random value in -1 to 1 for each pixel, the texture of the grass.
double grain(int32_t x, int32_t y) {
    // Unsigned arithmetic wraps around by definition, so the same pixel gets the same value on
    // each run.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits, 0 to 65535, become 0 to 2 and then -1 to 1.
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}

// A sky running from blue to warm, and grassy hills: a smooth and a textured area.
Colour background(int32_t x, int32_t y) {
    const double across = static_cast<double>(x) / kWidth;
    const double down = static_cast<double>(y) / kHeight;
    // The two waves add up to at most 28, so the edge of the hills stays between 142 and 198. y
    // grows downwards, so a greater y is grass.
    const double hill = 170.0 + 18.0 * std::sin(x * 0.03) + 10.0 * std::sin(x * 0.071 + 1.0);
    if (y > hill) {
        // Halving x gives two neighbouring pixels the same grain, so a blade is two pixels wide
        // and one high. Red and green shift by the same amount, up to 24, and blue stays smooth.
        const double blade = 24.0 * grain(x / 2, y);
        return {byteOf(40 + 60 * across + blade), byteOf(120 + 50 * (1 - down) + blade), byteOf(50 + 20 * across)};
    }
    return {byteOf(70 + 170 * down), byteOf(110 + 90 * down * (1 - across)), byteOf(230 - 110 * down)};
}

// A checkerboard, a target and colour stripes: the hard edges.
bool shapes(int32_t x, int32_t y, Colour* colour) {
    if (x >= 20 && x < 104 && y >= 24 && y < 108) {
        // The square of 84 pixels holds seven cells each way. Cells whose column and row add up to
        // an even number are dark, so all four corners are.
        const bool dark = ((x - 20) / 12 + (y - 24) / 12) % 2 == 0;
        *colour = dark ? Colour{25, 25, 30} : Colour{240, 240, 235};
        return true;
    }
    const double target = ellipse(x, y, 322.0, 70.0, 48.0, 48.0);
    if (target < 1.0) {
        // Below 1.0 this gives rings 0 to 5, each 8 pixels wide, from a red centre to a yellow
        // rim.
        const int ring = static_cast<int>(target * 6.0);
        *colour = ring % 2 == 0 ? Colour{220, 30, 40} : Colour{250, 210, 40};
        return true;
    }
    if (y >= 214 && y < 246 && x >= 16 && x < 368) {
        static const Colour kStripes[] = {{230, 40, 40},  {245, 150, 30}, {240, 230, 40}, {60, 190, 70},
                                          {40, 170, 220}, {60, 70, 210},  {150, 60, 200}, {240, 240, 240}};
        *colour = kStripes[(x - 16) / 44];
        return true;
    }
    return false;
}

// A face with shading and two eyes whose pupils shine red as in a flash photograph.
bool face(int32_t x, int32_t y, Colour* colour) {
    const double head = ellipse(x, y, 200.0, 118.0, 58.0, 72.0);
    if (head >= 1.0) return false;
    // Full brightness at the centre falling to 0.65 at the rim.
    const double shade = 1.0 - 0.35 * head * head;
    *colour = {byteOf(235 * shade), byteOf(185 * shade), byteOf(150 * shade)};
    for (const Eye& eye : kEyes) {
        const double pupil = ellipse(x, y, eye.x, eye.y, kPupilRadius, kPupilRadius);
        // From the smallest part to the largest, since they lie inside one another: the highlight
        // in the pupil and the pupil in the white. Tested the other way round, the white would
        // cover both.
        if (ellipse(x, y, eye.x - 2.5, eye.y - 2.5, 1.8, 1.8) < 1.0) {
            *colour = {255, 255, 255};
        } else if (pupil < 1.0) {
            *colour = {byteOf(235 - 60 * pupil), byteOf(30 + 10 * pupil), byteOf(35 + 10 * pupil)};
        } else if (ellipse(x, y, eye.x, eye.y, 15.0, 9.5) < 1.0) {
            *colour = {245, 245, 240};
        }
    }
    const double mouth = ellipse(x, y, 200.0, 150.0, 22.0, 9.0);
    // Cuts off the upper half of the ellipse, leaving a mouth with a flat top and a curved lower
    // edge.
    if (mouth < 1.0 && y > 150) *colour = {150, 40, 50};
    return true;
}

}  // namespace

Image demoPicture() {
    Image image(kWidth, kHeight, false);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            Colour colour = background(x, y);
            if (!face(x, y, &colour)) shapes(x, y, &colour);
            put(image, x, y, colour);
        }
    }
    return image;
}

// Paints just the black, so the white elsewhere has to come from the new Image. The discs reach 3
// pixels beyond the pupils, to a radius of 10.5, and so take in the pupils' edges.
Image redEyeMask() {
    Image mask(kWidth, kHeight, false);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool overEye = std::any_of(std::begin(kEyes), std::end(kEyes), [&](const Eye& eye) {
                return ellipse(x, y, eye.x, eye.y, kPupilRadius + 3, kPupilRadius + 3) < 1.0;
            });
            if (overEye) put(mask, x, y, {0, 0, 0});
        }
    }
    return mask;
}

Image leftToRightMask() {
    Image mask(kWidth, kHeight, false);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Dividing by the last column's index, 383, and not by the width lets the right edge
            // reach 255; x = 191 gives 127.
            const uint8_t level = byteOf(255.0 * x / (kWidth - 1));
            put(mask, x, y, {level, level, level});
        }
    }
    return mask;
}

// Needs at least one picture, as the height counts one gap fewer than panels. Two pictures of
// kEyesRegion, 100 by 32 at zoom 3, make panels of 300 by 96 and a result of 300 by 196.
Image enlargedCrops(const std::vector<const Image*>& pictures, const CropRegion& region) {
    constexpr int32_t kGap = 4;
    const int32_t panelHeight = region.height * region.zoom;
    const auto panels = static_cast<int32_t>(pictures.size());
    Image crops(region.width * region.zoom, panels * panelHeight + (panels - 1) * kGap, false);
    // Dark grey, which remains visible in the gaps between panels. The copy below replaces the
    // three colour bytes and not alpha, which the contact sheet drops.
    std::fill(crops.rgba.begin(), crops.rgba.end(), 34);
    for (int32_t panel = 0; panel < panels; ++panel) {
        const Image& picture = *pictures[panel];
        const int32_t top = panel * (panelHeight + kGap);
        for (int32_t y = 0; y < panelHeight; ++y) {
            for (int32_t x = 0; x < crops.width; ++x) {
                // Integer division repeats each source pixel `zoom` times both ways, so pixels
                // stay hard squares with no blending. The region is not clipped here and has to
                // lie within each picture.
                const uint8_t* pixel = picture.pixel(region.left + x / region.zoom, region.top + y / region.zoom);
                std::copy(pixel, pixel + 3, crops.pixel(x, top + y));
            }
        }
    }
    return crops;
}

}  // namespace plugfx
