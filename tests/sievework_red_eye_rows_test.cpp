// The faster red-eye rows against the reference rows, byte for byte: every colour at the
// thresholds where the comparisons turn, then random pictures of many sizes under random
// masks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sievework/red_eye.h"

namespace {

// Runs each faster red-eye row function and the reference one over the same source, mask and
// threshold, and requires identical output buffers. Both outputs start filled with kUnwritten and
// are compared whole, so a fourth byte or padding byte that one form writes and the other leaves
// shows up, unless the value written happens to be 0x5A. fasterRows picks the forms that this
// build and processor can run.
constexpr uint8_t kUnwritten = 0x5A;

struct Picture {
    int32_t width;
    int32_t height;
    uint32_t bytesPerPixel;
    uint32_t stride;
    std::vector<uint8_t> bytes;
};

Picture picture(int32_t width, int32_t height, uint32_t bytesPerPixel, uint32_t padding) {
    // Padding is counted in bytes and need not align the row: width 5 at 3 bytes per pixel with
    // padding 2 gives a stride of 17.
    const uint32_t stride = width * bytesPerPixel + padding;
    return Picture{width, height, bytesPerPixel, stride,
                   std::vector<uint8_t>(stride * static_cast<size_t>(height), kUnwritten)};
}

std::vector<uint8_t> corrected(const Picture& source, const Picture& mask, int32_t threshold, RedEyeRow row) {
    Picture result =
        picture(source.width, source.height, source.bytesPerPixel, source.stride - source.width * source.bytesPerPixel);
    const PassRows rows{source.width,
                        source.height,
                        {source.bytes.data(), source.stride, source.bytesPerPixel},
                        {result.bytes.data(), result.stride, result.bytesPerPixel},
                        {mask.bytes.data(), mask.stride, mask.bytesPerPixel}};
    const RedEyeTables tables = redEyeTables();
    for (int32_t y = 0; y < rows.height; ++y) row(rows, y, threshold, tables);
    return result.bytes;
}

const int32_t kThresholds[] = {-255, -130, -1, 0, 1, 40, 130, 255};

struct FasterRow {
    const char* name;
    RedEyeRow row;
};

std::string formName(const testing::TestParamInfo<FasterRow>& info) {
    return info.param.name;
}

class RedEyeRows : public testing::TestWithParam<FasterRow> {};

TEST_P(RedEyeRows, GiveTheReferenceBytesForEveryColour) {
    for (uint32_t bytesPerPixel : {3u, 4u}) {
        // 4096 x 4096 is 2^24, one pixel for each colour. With no padding, colour times
        // bytesPerPixel is the pixel's offset, whatever row it falls in.
        Picture source = picture(4096, 4096, bytesPerPixel, 0);
        for (uint32_t colour = 0; colour < (1u << 24); ++colour) {
            uint8_t* pixel = &source.bytes[colour * static_cast<size_t>(bytesPerPixel)];
            pixel[0] = static_cast<uint8_t>(colour);
            pixel[1] = static_cast<uint8_t>(colour >> 8);
            pixel[2] = static_cast<uint8_t>(colour >> 16);
        }
        Picture mask = picture(4096, 4096, 3, 0);
        // Zero in byte 2 selects a pixel; the 0x5A that picture fills in would leave them all
        // unselected.
        std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
        for (int32_t threshold : kThresholds) {
            ASSERT_TRUE(corrected(source, mask, threshold, GetParam().row) ==
                        corrected(source, mask, threshold, redEyeRowReference))
                << bytesPerPixel * 8 << " bits, threshold " << threshold;
        }
    }
}

TEST_P(RedEyeRows, GiveTheReferenceBytesOnRandomPicturesUnderRandomMasks) {
    std::mt19937 random(11);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    // Widths 1 to 40 leave every remainder after blocks of 4, 8, 16 or 32 pixels. Heights run from
    // 1 to 5: width 7 gets 3 rows.
    for (int32_t width = 1; width <= 40; ++width) sizes.push_back({width, 1 + width % 5});
    for (auto large : {std::pair<int32_t, int32_t>{257, 131}, {1001, 3}, {3, 1001}}) sizes.push_back(large);
    for (const auto& size : sizes) {
        for (uint32_t bytesPerPixel : {3u, 4u}) {
            for (uint32_t maskBytesPerPixel : {3u, 4u}) {
                Picture source = picture(size.first, size.second, bytesPerPixel, size.first % 3);
                // Masks of even widths end where the source does, where reading on would be caught.
                const int32_t maskMargin = size.first % 2;
                // At width 5 the mask is 7 pixels wide with one padding byte; at width 6 it has
                // the source's size and no padding.
                Picture mask =
                    picture(size.first + 2 * maskMargin, size.second + maskMargin, maskBytesPerPixel, maskMargin);
                for (uint8_t& byte : source.bytes) byte = static_cast<uint8_t>(random());
                for (uint8_t& byte : mask.bytes) byte = static_cast<uint8_t>(random() % 2 ? 0 : random());
                // The remainder is made signed before 255 is taken away, which gives -255 to 255;
                // unsigned arithmetic would wrap below zero.
                const int32_t threshold = static_cast<int32_t>(random() % 511) - 255;
                ASSERT_TRUE(corrected(source, mask, threshold, GetParam().row) ==
                            corrected(source, mask, threshold, redEyeRowReference))
                    << size.first << "x" << size.second << "x" << bytesPerPixel * 8 << " under a "
                    << maskBytesPerPixel * 8 << "-bit mask, threshold " << threshold;
            }
        }
    }
}

std::vector<FasterRow> fasterRows() {
    std::vector<FasterRow> rows = {{"Tables", redEyeRowTables}};
    if (kRedEyeRows.sse2) rows.push_back({"Sse2", kRedEyeRows.sse2});
    // AVX2 instructions fault on a processor without them, so it is not enough that the form was
    // built in.
    if (kRedEyeRows.avx2 && processorHasAvx2()) rows.push_back({"Avx2", kRedEyeRows.avx2});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Forms, RedEyeRows, testing::ValuesIn(fasterRows()), formName);

}  // namespace
