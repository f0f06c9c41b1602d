// Without libFuzzer: feeds the fuzz target a fixed series of pseudo-random inputs, so
// that the sanitized test build runs it like any other test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const unsigned runs = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    std::mt19937 random(20261222);
    std::vector<uint8_t> input;
    for (unsigned run = 0; run < runs; ++run) {
        input.resize(random() % 2048);
        for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%u inputs, no faults\n", runs);
    return 0;
}
