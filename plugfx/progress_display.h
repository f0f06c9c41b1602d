// A progress bar on stderr, driven by a method's OnProgress calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plugfx {

// True when stderr is a terminal, where a redrawn bar makes sense.
bool stderrIsTerminal();

class ProgressBar {
public:
    // A disabled bar draws nothing.
    ProgressBar(std::string label, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int32_t value, int32_t total);

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace plugfx
