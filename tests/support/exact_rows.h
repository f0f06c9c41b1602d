// Pixel rows for calling passes directly: a heap block of exactly their size, each row
// followed by `padding` bytes, so that the sanitizer sees any access beyond the last
// row and the padding shows any write beyond the end of a row.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/pass_rows.h"

namespace testing_support {

// What every byte of new rows holds until something writes it.
constexpr uint8_t kUnwrittenByte = 0xA5;

struct ExactRows {
    ExactRows(int32_t columns, int32_t lines, uint32_t pixelBytes, uint32_t padding);

    uint8_t* pixel(int32_t x, int32_t y);
    const uint8_t* pixel(int32_t x, int32_t y) const;
    // Bytes 0 to 2 of pixel (x, y).
    std::vector<uint8_t> colourAt(int32_t x, int32_t y) const;
    // Every byte from the generator, padding too.
    void randomise(std::mt19937& random);
    template <typename Paint>
    void paint(Paint colour) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) colour(x, y, pixel(x, y));
        }
    }

    ReadRows read() const { return ReadRows{bytes.data(), stride, bytesPerPixel}; }
    WriteRows write() { return WriteRows{bytes.data(), stride, bytesPerPixel}; }

    int32_t width;
    int32_t height;
    uint32_t bytesPerPixel;
    uint32_t stride;
    std::vector<uint8_t> bytes;
};

// New rows with 1 to 3 bytes of padding a row, every byte random, padding too.
ExactRows randomRows(int32_t width, int32_t height, uint32_t bytesPerPixel, std::mt19937& random);
// Paints each mask pixel black, white, grey or random.
void paintMask(ExactRows& mask, std::mt19937& random);

// The rows of a pass from the source to the result, with or without a mask.
PassRows passRows(const ExactRows& source, ExactRows& result);
PassRows passRows(const ExactRows& source, ExactRows& result, const ExactRows& mask);

// Where `actual` first differs from `expected`, as row, pixel and byte with both
// values, or "" when they are equal.
std::string firstDifference(const ExactRows& expected, const ExactRows& actual);

// True when every byte after the pixels of each row still holds kUnwrittenByte.
bool paddingUnwritten(const ExactRows& rows);

// Bytes other than 0 to 2 of a pixel, fourth bytes and padding, that differ between
// rows before and after a pass.
int changedBytesBesideColours(const ExactRows& before, const ExactRows& after);

// True when every fourth byte and padding byte of new rows still holds kUnwrittenByte.
bool onlyColoursWritten(const ExactRows& rows);

}  // namespace testing_support
