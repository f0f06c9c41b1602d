// Sievework loaded as the host loads it, with one helper per method and the picture
// layouts every test runs at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace sievework_testing {

using namespace testing_support;

// A source layout: the storage kind and depth the pictures of a test are made with.
struct Layout {
    Storage storage;
    uint32_t depth;
};

inline std::vector<Layout> allLayouts() {
    return {{Storage::Section, 24}, {Storage::Section, 32}, {Storage::Packed, 24}, {Storage::Packed, 32}};
}

inline std::string layoutName(const Layout& layout) {
    return std::string(storageName(layout.storage)) + std::to_string(layout.depth);
}

typedef std::vector<uint8_t> Colour;  // bytes 0, 1, 2: blue, green, red

inline Colour colourAt(Handle picture, int32_t x, int32_t y) {
    std::vector<uint8_t> bytes = pixelBytes(picture, x, y);
    bytes.resize(3);
    return bytes;
}

// What a white mask byte makes of a source byte: one level below it, 0 for 0.
inline uint8_t underWhite(uint8_t source) {
    return static_cast<uint8_t>(source * 255 >> 8);
}

class SieveworkTest : public PluginTest {
protected:
    SieveworkTest() : PluginTest("Sievework") {}

    Handle rankOrder(Handle p, int32_t method, Handle mask = 0, Handle progress = 0) {
        return call("RankOrderFilter", {Argument::object(p), Argument::integer(method), Argument::object(mask),
                                        Argument::object(progress)});
    }
    Handle oilPaint(Handle p, int32_t brushSize, int32_t smoothness, Handle mask = 0, Handle progress = 0) {
        return call("OilPaintFilter", {Argument::object(p), Argument::integer(brushSize), Argument::integer(smoothness),
                                       Argument::object(mask), Argument::object(progress)});
    }
    Handle redEye(Handle p, int32_t threshold, Handle mask, Handle progress = 0) {
        return call("RedEyeReduction", {Argument::object(p), Argument::integer(threshold), Argument::object(mask),
                                        Argument::object(progress)});
    }
};

// A Sievework test run at every layout.
class SieveworkLayoutTest : public SieveworkTest, public ::testing::WithParamInterface<Layout> {
protected:
    Storage storage() const { return GetParam().storage; }
    uint32_t depth() const { return GetParam().depth; }
    // The other depth, for masks and for a host that makes the wrong picture.
    uint32_t otherDepth() const { return depth() == 24 ? 32 : 24; }
    Handle random(int32_t width, int32_t height, uint32_t seed) {
        return makeRandomPicture(width, height, depth(), storage(), seed);
    }
    Handle uniform(int32_t width, int32_t height, Colour colour) {
        return makeUniformPicture(width, height, depth(), storage(), colour);
    }
    Handle painted(int32_t width, int32_t height, const Painter& paint) {
        return makePicture(width, height, depth(), storage(), paint);
    }
};

}  // namespace sievework_testing
