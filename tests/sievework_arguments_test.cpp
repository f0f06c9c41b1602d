// The Sievework arguments each handler refuses before it asks the host anything.
#include <gtest/gtest.h>

#include <climits>

#include "tests/sievework_support.h"

namespace {

using namespace sievework_testing;

// ---- arguments refused before anything is locked

class SieveworkArguments : public SieveworkTest {};

TEST_F(SieveworkArguments, RefusedArgumentsAskTheHostNothing) {
    const Handle picture = makeRandomPicture(8, 8, 24, Storage::Section, 1);
    const Handle mask = makeUniformPicture(8, 8, 24, Storage::Section, {0, 0, 0});
    const Handle object = progressObject();
    host().clearEvents();
    const struct {
        const char* what;
        Handle result;
    } cases[] = {
        {"RankOrderFilter nil p", rankOrder(0, 0, mask, object)},
        {"RankOrderFilter nil p, any method", rankOrder(0, 7, 0, object)},
        {"OilPaintFilter nil p", oilPaint(0, 2, 20, 0, object)},
        {"OilPaintFilter brush 0", oilPaint(picture, 0, 20, 0, object)},
        {"OilPaintFilter brush 6", oilPaint(picture, 6, 20, mask, object)},
        {"OilPaintFilter brush INT_MIN", oilPaint(picture, INT_MIN, 20, 0, object)},
        {"OilPaintFilter smoothness 9", oilPaint(picture, 2, 9, 0, object)},
        {"OilPaintFilter smoothness 256", oilPaint(picture, 2, 256, 0, object)},
        {"RedEyeReduction nil p", redEye(0, 0, mask, object)},
        {"RedEyeReduction nil mask", redEye(picture, 0, 0, object)},
        {"RedEyeReduction threshold -256", redEye(picture, -256, mask, object)},
        {"RedEyeReduction threshold 256", redEye(picture, 256, mask, object)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 0u) << c.what;
    EXPECT_TRUE(host().eventNames().empty());
}

}  // namespace
