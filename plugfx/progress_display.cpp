#include "plugfx/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace plugfx {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::phase(std::string name) {
    phase_ = std::move(name);
    shownPercent_ = -1;
    update(0, 1);
}

void ProgressBar::note(const std::string& text) {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
    shownPercent_ = -1;
    std::fprintf(stderr, "plugfx: %s\n", text.c_str());
}

void ProgressBar::update(int32_t value, int32_t total) {
    if (!enabled_) return;
    // A plug-in's counts are its own; keep the bar within its frame whatever they are.
    const double fraction = total > 0 ? std::clamp(static_cast<double>(value) / total, 0.0, 1.0) : 1.0;
    const int percent = static_cast<int>(fraction * 100);
    // The file libraries report every few rows: redraw only what a reader can see change.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%-16s %-9s [%s%s] %3d%%  %.1f s", label_.c_str(), phase_.c_str(),
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(), percent, seconds);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace plugfx
