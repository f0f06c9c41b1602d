// Throughput of every registered filter through the whole host road, on one picture
// size, with and without a mask. Run from a build without sanitizers (preset bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "standin_host/plugin_loader.h"
#include "standin_host/standin_host.h"

namespace {

using standin::Argument;
using standin::Handle;
using standin::Host;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// Arguments of one call: the source, the method's own parameters, the mask, no progress.
struct BenchCase {
    const char* method;
    uint32_t depth;
    std::vector<Argument> parameters;
    bool maskRequired = false;  // run only with a mask, and a black one: it selects every pixel
};

const std::vector<BenchCase>& benchCases() {
    static const std::vector<BenchCase> cases = {
        {"Twirl", 32, {Argument::real(90.0)}},
        {"SurfaceWave", 32, {Argument::real(10.0)}},
        {"WaterDrops", 24, {Argument::integer(40), Argument::integer(500)}},
        {"WaterDrops", 32, {Argument::integer(40), Argument::integer(500)}},
        {"RankOrderFilter", 24, {Argument::integer(0)}},
        {"RankOrderFilter", 24, {Argument::integer(1)}},
        {"RankOrderFilter", 24, {Argument::integer(2)}},
        {"RankOrderFilter", 32, {Argument::integer(2)}},
        {"OilPaintFilter", 24, {Argument::integer(2), Argument::integer(30)}},
        {"OilPaintFilter", 24, {Argument::integer(5), Argument::integer(255)}},
        {"RedEyeReduction", 24, {Argument::integer(40)}, true},
    };
    return cases;
}

Handle blackPicture(uint32_t depth) {
    const Handle picture = Host::instance().createPicture(kWidth, kHeight, depth, standin::Storage::Section);
    standin::PixelAccess pixels(picture);
    for (int32_t y = 0; y < kHeight; ++y) std::fill(pixels.row(y), pixels.row(y) + pixels.rowStride(), 0);
    return picture;
}

Handle randomPicture(uint32_t depth, uint32_t seed) {
    const Handle picture = Host::instance().createPicture(kWidth, kHeight, depth, standin::Storage::Section);
    standin::PixelAccess pixels(picture);
    // std::mt19937 gives the same sequence for a seed on every platform, so each run filters the
    // same bytes; the source takes seed 1 and the mask seed 2.
    std::mt19937 random(seed);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (uint32_t i = 0; i < kWidth * pixels.bytesPerPixel(); ++i)
            pixels.row(y)[i] = static_cast<uint8_t>(random());
    }
    return picture;
}

void runFilter(benchmark::State& state, const standin::Registration* method, const BenchCase& bench, bool masked) {
    Host& host = Host::instance();
    const Handle source = randomPicture(bench.depth, 1);
    // Without a mask the handle is 0; a case that requires one gets black, and the other masked
    // cases get noise.
    const Handle mask = !masked ? 0 : bench.maskRequired ? blackPicture(24) : randomPicture(24, 2);
    std::vector<Argument> arguments = {Argument::object(source)};
    arguments.insert(arguments.end(), bench.parameters.begin(), bench.parameters.end());
    arguments.push_back(Argument::object(mask));
    arguments.push_back(Argument::object(0));
    for (auto _ : state) {
        const Handle result = host.call(*method, arguments);
        state.PauseTiming();
        // Freeing the result is kept off the clock. Skipping it would let results pile up, about 3
        // MB for each call at 32 bits (1024 * 768 * 4 bytes).
        host.destroyPicture(result);
        host.clearEvents();
        state.ResumeTiming();
    }
    // Counts pixels, so items per second reads as pixels per second: one iteration adds 786432.
    // The 64-bit iterations() comes first, which keeps the product from being worked out in 32
    // bits.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string directory = standin::executableDirectory() + "/../plugins";
    // The plugins are loaded before the lookups below, since findMethod can only find what has
    // been registered.
    for (const std::string& path : standin::findPlugins(directory)) standin::loadPlugin(path);
    for (const BenchCase& bench : benchCases()) {
        const standin::Registration* method = Host::instance().findMethod(bench.method);
        if (!method) {
            std::fprintf(stderr, "%s is not registered; skipped\n", bench.method);
            continue;
        }
        // Each case is registered plain and masked, except the one that requires a mask: ten pairs
        // and a single one make 21 benchmarks when every method is found.
        for (bool masked : {false, true}) {
            if (bench.maskRequired && !masked) continue;
            std::string parameters;
            for (const Argument& parameter : bench.parameters) {
                // std::to_string prints a double with six decimals, so Twirl's angle reads
                // 90.000000; the cast to int32_t lets a negative integer show its sign.
                parameters +=
                    "/" + (parameter.kind == Argument::Kind::Double ? std::to_string(parameter.number)
                                                                    : std::to_string(int32_t(parameter.word)));
            }
            // Twirl without a mask becomes Twirl/90.000000/plain/1024x768x32. The depth tells the
            // two WaterDrops cases apart, whose parameters are equal.
            const std::string name = std::string(bench.method) + parameters + (masked ? "/masked" : "/plain") + "/" +
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x" +
                                     std::to_string(bench.depth);
            // Nothing runs yet: the arguments are kept with the benchmark and handed to runFilter
            // later, so the registration behind method must outlive RunSpecifiedBenchmarks.
            benchmark::RegisterBenchmark(name.c_str(), runFilter, method, bench, masked)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
