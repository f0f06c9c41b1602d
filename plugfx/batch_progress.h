// The one progress line of a batch on stderr: files done and failed, the time elapsed
// and an estimate of the time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace plugfx {

class BatchProgressLine {
public:
    // A disabled line draws nothing; messages are printed all the same.
    BatchProgressLine(size_t files, bool enabled);
    ~BatchProgressLine();
    BatchProgressLine(const BatchProgressLine&) = delete;
    BatchProgressLine& operator=(const BatchProgressLine&) = delete;

    void fileEnded(bool failed);
    // Prints the message as a line of its own above the progress line.
    void print(const std::string& message);

private:
    void draw();
    void erase();

    size_t files_;
    size_t ended_ = 0;
    size_t failed_ = 0;
    bool enabled_;
    size_t drawnLength_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace plugfx
