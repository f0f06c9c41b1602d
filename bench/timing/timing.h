// Medians of timed runs and the lines the timing program prints for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TimingPlan {
    int32_t width;
    int32_t height;
    int runs;  // timed runs per measure, after one untimed warm-up run

    int64_t pixels() const { return static_cast<int64_t>(width) * height; }
};

// Runs `work` once untimed, then plan.runs times timed; the median run in nanoseconds per
// pixel of the plan's picture. `tidy`, when given, runs untimed after every run.
double medianNanosecondsPerPixel(const TimingPlan& plan, const std::function<void()>& work,
                                 const std::function<void()>& tidy = nullptr);

// One line of the program's output, "kind name value", e.g. "pass twirl-90 89.51": the
// comparison script reads these.
void printMeasure(const char* kind, const std::string& name, double nanosecondsPerPixel);
