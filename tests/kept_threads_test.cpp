// The worker threads a library keeps between passes: two passes at once, and a plug-in
// unloaded and loaded again while its threads wait and after they have left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/kept_threads.h"
#include "frame/row_workers.h"
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// ---- two passes at once, as from a host calling from two threads

struct CountedRows {
    std::vector<std::atomic<int>> writes;
    int32_t workers;
    std::atomic<int> badWorkers{0};
};

// Each row takes a few microseconds, so that the two passes overlap.
void countBand(const void* pass, int32_t worker, int32_t first, int32_t end) {
    CountedRows& rows = *static_cast<CountedRows*>(const_cast<void*>(pass));
    if (worker < 0 || worker >= rows.workers) rows.badWorkers.fetch_add(1);
    for (int32_t y = first; y < end; ++y) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
        rows.writes[y].fetch_add(1);
    }
}

ProgressCalls reportsTo[2];

void recordReport(HostHandle object, int32_t value, int32_t total) {
    reportsTo[object].push_back({value, total});
}

TEST(KeptThreads, TwoPassesAtOnceEachWriteEveryRowOnceAndReportInOrder) {
    constexpr int32_t kRows = 3000;
    constexpr int32_t kWorkers = 6;
    ProgressCalls expected;
    for (int32_t y = 0; y < kRows; y += 20) expected.push_back({y, kRows});
    for (int round = 0; round < 20; ++round) {
        CountedRows passes[2] = {{std::vector<std::atomic<int>>(kRows), kWorkers},
                                 {std::vector<std::atomic<int>>(kRows), kWorkers}};
        std::thread callers[2];
        for (HostHandle p = 0; p < 2; ++p) {
            reportsTo[p].clear();
            callers[p] = std::thread([&passes, p] {
                runRowBands(&passes[p], countBand, kRows, kWorkers, reportsEvery(Progress{recordReport, p}, 20, kRows));
            });
        }
        for (std::thread& caller : callers) caller.join();
        for (HostHandle p = 0; p < 2; ++p) {
            int rowsNotWrittenOnce = 0;
            for (const std::atomic<int>& writes : passes[p].writes) rowsNotWrittenOnce += writes.load() != 1;
            EXPECT_EQ(rowsNotWrittenOnce, 0) << "round " << round << ", pass " << p;
            EXPECT_EQ(passes[p].badWorkers.load(), 0) << "round " << round << ", pass " << p;
            EXPECT_EQ(reportsTo[p], expected) << "round " << round << ", pass " << p;
        }
    }
}

// ---- unloading

// Polls until `done` holds, for at most a few idle times of a kept thread.
bool waitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * kHelperIdleMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

#ifdef _WIN32
bool libraryMapped(const std::string& path) {
    return GetModuleHandleA(path.c_str()) != nullptr;
}

// Each thread holds the library until it leaves, so it is unmapped after them.
bool threadsLeft(const std::string& library, int) {
    return !libraryMapped(library);
}

int threadCount() {
    return 0;  // the library tells when the threads have left
}
#else
bool libraryMapped(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
}

int threadCount() {
    int threads = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) threads += entry.is_directory();
    return threads;
}

// The library stays mapped for good once it has had threads; they leave on their own.
bool threadsLeft(const std::string&, int threadsBefore) {
    return threadCount() <= threadsBefore;
}
#endif

class KeptThreadsUnloading : public HostTest {
protected:
    void TearDown() override {
        capThreads(0);
        HostTest::TearDown();
    }
};

// Twirl on a picture large enough for every core. Odd rounds unload the library while
// its threads wait and load it again at once; even rounds wait until the threads have
// left. Natively a library whose threads outlived its unmapping would crash here; the
// last round leaves the process to exit with its threads waiting.
TEST_F(KeptThreadsUnloading, APlugInFiltersAlikeWhenLoadedAgainWhileItsThreadsWaitAndAfterTheyLeft) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no kept threads";
    capThreads(4);
    const fs::path folder = fs::temp_directory_path() / ("kept-threads-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const std::string copy = (folder / (std::string("Swirlwork") + standin::pluginExtension())).string();
    fs::copy_file(fs::path(pluginDirectory()) / (std::string("Swirlwork") + standin::pluginExtension()), copy);
    const int threadsBefore = threadCount();
    uint64_t firstPicture = 0;
    for (int round = 0; round < 5; ++round) {
        host().reset();
        host().checkingStorage = true;
        standin::LoadedPlugin plugin = standin::loadPlugin(copy);
        const Handle source = makeRandomPicture(1031, 997, 32, Storage::Section, 3);
        const Handle result =
            call("Twirl", {Argument::object(source), Argument::real(90.0), Argument::object(0), Argument::object(0)});
        ASSERT_NE(result, 0u) << "round " << round;
        if (round == 0) firstPicture = pictureHash(result);
        EXPECT_EQ(pictureHash(result), firstPicture) << "round " << round;
        standin::unloadPlugin(plugin);
        EXPECT_TRUE(libraryMapped(copy)) << "round " << round << ": unmapped while its threads wait";
        if (round % 2 == 0 && round < 4) {
            EXPECT_TRUE(waitUntil([&] { return threadsLeft(copy, threadsBefore); })) << "round " << round;
        }
    }
    std::error_code ignored;  // a library still held by its threads cannot be deleted on Windows
    fs::remove_all(folder, ignored);
}

}  // namespace
