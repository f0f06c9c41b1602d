// Without libFuzzer: feeds the fuzz target every input of the given corpus folders, then
// a fixed series of pseudo-random inputs, so that the sanitized test build runs it like
// any other test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

unsigned replayFolder(const std::filesystem::path& folder) {
    unsigned replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++replayed;
    }
    return replayed;
}

}  // namespace

// Usage: fuzzer [RANDOM_RUNS [CORPUS_FOLDER...]]
int main(int argc, char** argv) {
    const unsigned runs = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    unsigned replayed = 0;
    for (int i = 2; i < argc; ++i) replayed += replayFolder(argv[i]);

    std::mt19937 random(20261222);
    std::vector<uint8_t> input;
    for (unsigned run = 0; run < runs; ++run) {
        input.resize(random() % 2048);
        for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%u committed and %u random inputs, no faults\n", replayed, runs);
    return 0;
}
