/*
 * Copies pixels between images, which hold four bytes a pixel, and host pictures, which hold three
 * or four. The copying and filling run over bands of rows, each touching just its own rows from
 * first up to but not including end. alphaOf and fillNewPicture belong together: the first takes
 * the alpha out row by row, the second looks it up by the same order.
 */
#include "plugfx/host_picture.h"

#include <stdexcept>

#include "plugfx/row_bands.h"

namespace plugfx {

namespace {

// File pixels are R, G, B, A and picture pixels B, G, R and the fourth byte: the same
// exchange of red and blue turns either into the other.
void exchangeRedAndBlue(const uint8_t* from, uint8_t* to, bool withFourthByte) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    if (withFourthByte) to[3] = from[3];
}

}  // namespace

standin::Handle makeHostPicture(const Image& image, uint32_t depth, standin::Storage storage) {
    const standin::Handle picture = standin::Host::instance().createPicture(image.width, image.height, depth, storage);
    if (!picture) throw std::runtime_error("the host cannot make a picture of that size");
    standin::PixelAccess pixels(picture);
    forEachRowBand(image.height, [&](const RowBand& band) {
        for (int32_t y = band.first; y < band.end; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                // At 24 bits there is no fourth byte to write, and the image's alpha is left out.
                exchangeRedAndBlue(image.pixel(x, y), pixels.pixel(x, y), depth == 32);
            }
        }
    });
    return picture;
}

Image imageFromPicture(standin::Handle picture, bool keepAlpha) {
    standin::PixelAccess pixels(picture);
    const bool hasAlpha = keepAlpha && pixels.bytesPerPixel() == 4;
    // The constructor fills the image with 255, so where no alpha is copied the pixels are opaque.
    Image image(pixels.width(), pixels.height(), hasAlpha);
    forEachRowBand(image.height, [&](const RowBand& band) {
        for (int32_t y = band.first; y < band.end; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                exchangeRedAndBlue(pixels.pixel(x, y), image.pixel(x, y), hasAlpha);
            }
        }
    });
    return image;
}

std::vector<uint8_t> alphaOf(const Image& image) {
    std::vector<uint8_t> alpha;
    if (!image.hasAlpha) return alpha;
    alpha.reserve(image.rgba.size() / 4);
    // Alpha sits at bytes 3, 7, 11 and so on, so pixel (x, y) lands at y * width + x.
    for (size_t i = 3; i < image.rgba.size(); i += 4) alpha.push_back(image.rgba[i]);
    return alpha;
}

void fillNewPicture(standin::Handle picture, int32_t sourceWidth, int32_t sourceHeight,
                    const std::vector<uint8_t>& sourceAlpha) {
    standin::PixelAccess pixels(picture);
    // Both sides must match, not just the pixel count: a 2x4 picture from a 4x2 source gets opaque
    // alpha. This also keeps the index below inside sourceAlpha.
    const bool withAlpha = !sourceAlpha.empty() && pixels.width() == sourceWidth && pixels.height() == sourceHeight;
    const bool fourBytes = pixels.bytesPerPixel() == 4;
    forEachRowBand(pixels.height(), [&](const RowBand& band) {
        for (int32_t y = band.first; y < band.end; ++y) {
            for (int32_t x = 0; x < pixels.width(); ++x) {
                uint8_t* to = pixels.pixel(x, y);
                to[0] = to[1] = to[2] = 255;
                if (fourBytes) to[3] = withAlpha ? sourceAlpha[static_cast<size_t>(y) * sourceWidth + x] : 255;
            }
        }
    });
}

}  // namespace plugfx
