// A contact sheet: pictures side by side in a grid, each with a label under it.
#pragma once

#include <string>
#include <vector>

#include "plugfx/image_file.h"

namespace plugfx {

struct Tile {
    const Image* image;
    std::string label;
};

// Tiles may differ in size; each cell is as large as the largest. Alpha is dropped.
Image contactSheet(const std::vector<Tile>& tiles, int columns);

}  // namespace plugfx
