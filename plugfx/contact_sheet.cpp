/*
 * Lays tiles out in a grid, row by row, with each label wrapped below its image. contactSheet
 * measures first and draws afterwards: the largest image sets the cell size, the cell's width
 * decides how labels wrap, and the longest label sets the height of every row. Only then is the
 * sheet made, filled with the background and drawn on.
 */
#include "plugfx/contact_sheet.h"

#include <algorithm>
#include <cstdint>

#include <stb_easy_font.h>

namespace plugfx {

namespace {

constexpr int32_t kGap = 12;
constexpr int32_t kTextScale = 2;
constexpr int32_t kLineHeight = 12 * kTextScale;
constexpr uint8_t kBackground[3] = {34, 34, 38};
constexpr uint8_t kText[3] = {235, 235, 235};

// The right and bottom edges are exclusive. Clipping to the sheet lets text that is too wide run
// past the edge without writing outside the pixels.
void fillRectangle(Image& sheet, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* colour) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, sheet.height); ++y) {
        for (int32_t x = std::max(x0, 0); x < std::min(x1, sheet.width); ++x) {
            std::copy(colour, colour + 3, sheet.pixel(x, y));
        }
    }
}

int32_t textWidth(const std::string& text) {
    // stb_easy_font takes a non-const char pointer, hence the copy.
    std::string writable = text;
    return stb_easy_font_width(writable.data()) * kTextScale;
}

// The label broken at spaces into lines that fit the width; a word longer than the width
// gets a line of its own.
std::vector<std::string> wrap(const std::string& label, int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < label.size()) {
        size_t end = label.find(' ', start);
        if (end == std::string::npos) end = label.size();
        const std::string word = label.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        // An empty line takes any word, however wide, so no empty line is put out before a long
        // one.
        if (!line.empty() && textWidth(longer) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// stb_easy_font builds its letters from axis-aligned quads, which fill as rectangles.
void drawText(Image& sheet, int32_t left, int32_t top, const std::string& text) {
    // Matches the 16 bytes stb_easy_font writes per vertex: three floats and four colour bytes.
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    std::vector<Vertex> vertices(text.size() * 80 + 64);
    std::string writable = text;
    const int quads = stb_easy_font_print(0, 0, writable.data(), nullptr, vertices.data(),
                                          static_cast<int>(vertices.size() * sizeof(Vertex)));
    for (int q = 0; q < quads; ++q) {
        const Vertex* corner = &vertices[static_cast<size_t>(q) * 4];
        // Corners 0 and 2 lie opposite each other, so they are enough to give the rectangle.
        const auto x0 = static_cast<int32_t>(std::min(corner[0].x, corner[2].x) * kTextScale);
        const auto x1 = static_cast<int32_t>(std::max(corner[0].x, corner[2].x) * kTextScale);
        const auto y0 = static_cast<int32_t>(std::min(corner[0].y, corner[2].y) * kTextScale);
        const auto y1 = static_cast<int32_t>(std::max(corner[0].y, corner[2].y) * kTextScale);
        fillRectangle(sheet, left + x0, top + y0, left + x1, top + y1, kText);
    }
}

// Does not clip: the image must fit the sheet at this place, which contactSheet ensures by sizing
// cells for the largest tile.
void drawImage(Image& sheet, int32_t left, int32_t top, const Image& image) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            std::copy(image.pixel(x, y), image.pixel(x, y) + 3, sheet.pixel(left + x, top + y));
        }
    }
}

}  // namespace

Image contactSheet(const std::vector<Tile>& tiles, int columns) {
    int32_t cellWidth = 0, cellHeight = 0;
    for (const Tile& tile : tiles) {
        cellWidth = std::max(cellWidth, tile.image->width);
        cellHeight = std::max(cellHeight, tile.image->height);
    }
    std::vector<std::vector<std::string>> labels;
    size_t labelLines = 0;
    for (const Tile& tile : tiles) {
        labels.push_back(wrap(tile.label, cellWidth));
        labelLines = std::max(labelLines, labels.back().size());
    }
    // Rounds up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows. The number of columns must be at
    // least 1.
    const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
    const int32_t pitchX = cellWidth + kGap;
    // A cell 100 high with labels of up to 2 lines gives a pitch of 100 + 48 + 12 = 160.
    const int32_t pitchY = cellHeight + static_cast<int32_t>(labelLines) * kLineHeight + kGap;
    // The extra gap closes the right and bottom edges, as each pitch holds only one gap.
    Image sheet(columns * pitchX + kGap, rows * pitchY + kGap, false);
    fillRectangle(sheet, 0, 0, sheet.width, sheet.height, kBackground);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int32_t left = kGap + static_cast<int32_t>(i % columns) * pitchX;
        const int32_t top = kGap + static_cast<int32_t>(i / columns) * pitchY;
        drawImage(sheet, left, top, *tiles[i].image);
        for (size_t line = 0; line < labels[i].size(); ++line) {
            // Measured from the cell's height, not the image's own, so labels in a row line up
            // below images of different heights.
            drawText(sheet, left, top + cellHeight + 6 + static_cast<int32_t>(line) * kLineHeight, labels[i][line]);
        }
    }
    return sheet;
}

}  // namespace plugfx
