/*
 * Keeps one line on stderr up to date by blanking it and writing it again. fileEnded updates the
 * counts and redraws, while print clears the line, writes its message there and draws the line
 * anew below. drawnLength_ ties these together: it is 0 whenever nothing is on screen, as for a
 * disabled line.
 */
#include "plugfx/batch_progress.h"

#include <cstdio>

namespace plugfx {

BatchProgressLine::BatchProgressLine(size_t files, bool enabled)
    : files_(files), enabled_(enabled), start_(std::chrono::steady_clock::now()) {
    draw();
}

BatchProgressLine::~BatchProgressLine() {
    if (drawnLength_ > 0) std::fputc('\n', stderr);
}

void BatchProgressLine::fileEnded(bool failed) {
    ++ended_;
    if (failed) ++failed_;
    draw();
}

void BatchProgressLine::print(const std::string& message) {
    erase();
    std::fprintf(stderr, "%s\n", message.c_str());
    draw();
}

void BatchProgressLine::draw() {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char text[160];
    int length = std::snprintf(text, sizeof text, "batch: %zu done, %zu failed of %zu files, %.1f s", ended_ - failed_,
                               failed_, files_, elapsed);
    // Files end at an even pace on average, whichever worker they went to.
    if (ended_ > 0 && ended_ < files_) {
        // With 4 of 10 files ended after 20 s, a file takes 5 s on average and the 6 left about 30
        // s.
        const double left = elapsed / static_cast<double>(ended_) * static_cast<double>(files_ - ended_);
        length += std::snprintf(text + length, sizeof text - length, ", about %.0f s left", left);
    }
    // A shorter text would otherwise leave the tail of the longer one before it.
    erase();
    std::fputs(text, stderr);
    std::fflush(stderr);
    drawnLength_ = static_cast<size_t>(length);
}

// Blanks the line rather than relying on terminal escapes, which not every console reads.
void BatchProgressLine::erase() {
    if (drawnLength_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(drawnLength_, ' ').c_str());
    drawnLength_ = 0;
}

}  // namespace plugfx
