// The picture every filter and peer is timed on: a landscape with a smooth sky, textured
// ground and hard-edged stones. Integer arithmetic only, so every build paints the same
// bytes.
#pragma once

#include <cstdint>
#include <string>

// Paints blue, green, red (and 255 in the fourth byte of 32-bit pixels) into the rows.
void paintTexturedPicture(uint8_t* pixels, uint32_t rowStride, int32_t width, int32_t height,
                          uint32_t bytesPerPixel);

// FNV-1a over the pixel bytes, padding left out: shows that two builds timed one picture.
uint32_t pictureChecksum(const uint8_t* pixels, uint32_t rowStride, int32_t width, int32_t height,
                         uint32_t bytesPerPixel);

// Writes the rows as a binary PPM (24-bit) or a PAM with alpha (32-bit), red first, for
// the command-line peers. Returns false when the file cannot be written.
bool writePortableMap(const std::string& path, const uint8_t* pixels, uint32_t rowStride, int32_t width,
                      int32_t height, uint32_t bytesPerPixel);
