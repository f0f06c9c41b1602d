/*
 * Builds pixel buffers with padded rows, fills them with a marker or random bytes, lends them to
 * passes and checks byte by byte what a pass wrote. The marker checks suit rows fresh from the
 * constructor; randomised rows need a copy from before the pass to compare with. A `PassRows` made
 * here points into the rows it was made from, so those must outlive it.
 */
#include "tests/support/exact_rows.h"

namespace testing_support {

// `stride` must stay declared ahead of `bytes`, whose size is computed from it. 5 columns of 4
// bytes with padding 3 give a stride of 23, and 2 lines give 46 bytes.
ExactRows::ExactRows(int32_t columns, int32_t lines, uint32_t pixelBytes, uint32_t padding)
    : width(columns),
      height(lines),
      bytesPerPixel(pixelBytes),
      stride(static_cast<uint32_t>(columns) * pixelBytes + padding),
      bytes(static_cast<size_t>(stride) * static_cast<size_t>(lines), kUnwrittenByte) {}

// Coordinates are not checked. With stride 23 and 4 bytes a pixel, (2, 1) starts at byte 23 + 8 =
// 31.
uint8_t* ExactRows::pixel(int32_t x, int32_t y) {
    return bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytesPerPixel;
}

const uint8_t* ExactRows::pixel(int32_t x, int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytesPerPixel;
}

std::vector<uint8_t> ExactRows::colourAt(int32_t x, int32_t y) const {
    return std::vector<uint8_t>(pixel(x, y), pixel(x, y) + 3);
}

void ExactRows::randomise(std::mt19937& random) {
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
}

ExactRows randomRows(int32_t width, int32_t height, uint32_t bytesPerPixel, std::mt19937& random) {
    // The padding is at least 1, so a pass that takes rows to be contiguous goes astray from the
    // second row on.
    ExactRows rows(width, height, bytesPerPixel, 1 + random() % 3);
    rows.randomise(random);
    return rows;
}

void paintMask(ExactRows& mask, std::mt19937& random) {
    mask.paint([&](int32_t, int32_t, uint8_t* p) {
        // One draw decides the whole pixel, so black, white and grey have equal channels; only the
        // last kind draws each channel separately. A fourth byte is left alone.
        const uint32_t kind = random() % 4;
        for (int channel = 0; channel < 3; ++channel) {
            p[channel] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 128 : static_cast<uint8_t>(random());
        }
    });
}

PassRows passRows(const ExactRows& source, ExactRows& result) {
    return PassRows{source.width, source.height, source.read(), result.write(), ReadRows{nullptr, 0, 0}};
}

PassRows passRows(const ExactRows& source, ExactRows& result, const ExactRows& mask) {
    return PassRows{source.width, source.height, source.read(), result.write(), mask.read()};
}

// Both must have the same layout. Padding is compared too and shows as a pixel number from the
// width upwards: with width 5, stride 23 and 4 bytes a pixel, byte 22 is "row 0, pixel 5, byte 2".
std::string firstDifference(const ExactRows& expected, const ExactRows& actual) {
    for (size_t i = 0; i < expected.bytes.size(); ++i) {
        if (actual.bytes[i] == expected.bytes[i]) continue;
        const size_t column = i % expected.stride;
        return "row " + std::to_string(i / expected.stride) + ", pixel " +
               std::to_string(column / expected.bytesPerPixel) + ", byte " +
               std::to_string(column % expected.bytesPerPixel) + ": " + std::to_string(actual.bytes[i]) + " against " +
               std::to_string(expected.bytes[i]);
    }
    return "";
}

bool paddingUnwritten(const ExactRows& rows) {
    for (int32_t y = 0; y < rows.height; ++y) {
        for (uint32_t k = static_cast<uint32_t>(rows.width) * rows.bytesPerPixel; k < rows.stride; ++k) {
            if (rows.bytes[static_cast<size_t>(y) * rows.stride + k] != kUnwrittenByte) return false;
        }
    }
    return true;
}

namespace {

// The first test rules out padding, the second the fourth byte of a pixel: with 5 pixels of 4
// bytes, columns 3 and 20 are both no colour.
bool colourByte(const ExactRows& rows, size_t index) {
    const size_t column = index % rows.stride;
    return column < static_cast<size_t>(rows.width) * rows.bytesPerPixel && column % rows.bytesPerPixel < 3;
}

}  // namespace

int changedBytesBesideColours(const ExactRows& before, const ExactRows& after) {
    int changed = 0;
    for (size_t i = 0; i < before.bytes.size(); ++i)
        changed += !colourByte(before, i) && after.bytes[i] != before.bytes[i];
    return changed;
}

bool onlyColoursWritten(const ExactRows& rows) {
    for (size_t i = 0; i < rows.bytes.size(); ++i) {
        if (!colourByte(rows, i) && rows.bytes[i] != kUnwrittenByte) return false;
    }
    return true;
}

}  // namespace testing_support
