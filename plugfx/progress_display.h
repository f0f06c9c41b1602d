// A progress bar on stderr, in phases (reading, filtering, writing), each driven by its
// own counts: the file libraries' for reading and writing, the method's OnProgress calls
// for filtering.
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

    // Starts a phase at 0 %: the bar shows its name beside the label.
    void phase(std::string name);
    void update(int32_t value, int32_t total);
    // Prints a line of its own on stderr, below the bar where it is drawn.
    void note(const std::string& text);

private:
    std::string label_;
    std::string phase_;
    bool enabled_;
    bool drawn_ = false;
    int shownPercent_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace plugfx
