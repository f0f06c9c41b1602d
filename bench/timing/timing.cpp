/*
 * Times a piece of work with a steady clock, reduces the runs to a median per pixel, and prints
 * results one line at a time.
 */
#include "bench/timing/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

double medianNanosecondsPerPixel(const TimingPlan& plan, const std::function<void()>& work,
                                 const std::function<void()>& tidy) {
    using Clock = std::chrono::steady_clock;
    work();
    if (tidy) tidy();
    std::vector<double> nanoseconds;
    for (int run = 0; run < plan.runs; ++run) {
        const Clock::time_point start = Clock::now();
        work();
        // The elapsed time is computed before push_back runs, so growing the vector is not timed.
        nanoseconds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        if (tidy) tidy();
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const size_t middle = nanoseconds.size() / 2;
    // Four runs of 10, 12, 14 and 50 give 13: one slow run barely moves the result.
    const double median = nanoseconds.size() % 2 ? nanoseconds[middle]
                                                  : (nanoseconds[middle - 1] + nanoseconds[middle]) / 2;
    return median / static_cast<double>(plan.pixels());
}

void printMeasure(const char* kind, const std::string& name, double nanosecondsPerPixel) {
    std::printf("%s %s %.6g\n", kind, name.c_str(), nanosecondsPerPixel);
    std::fflush(stdout);
}
