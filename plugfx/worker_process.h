// The child processes of a batch: plugfx started once per file, without a shell in
// between, its standard error kept in a file for the batch to report.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace plugfx {

#ifdef _WIN32
using WorkerId = void*;  // the process handle
// WaitForMultipleObjects watches at most this many processes at once.
constexpr unsigned kMostWorkers = 64;
#else
using WorkerId = int;  // the process id
constexpr unsigned kMostWorkers = 1024;
#endif

struct WorkerExit {
    int exitCode = 0;   // the status the worker returned, when it returned one
    std::string crash;  // otherwise what ended it, e.g. "killed by signal 11 (Segmentation fault)"
};

// Starts the program with the arguments and this process's environment; its standard
// error goes to `errorFile`, created or truncated. Throws std::runtime_error when it
// cannot start.
WorkerId startWorker(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& errorFile);

// Waits until one of the running workers ends and returns its place in `running` and how
// it ended; the worker is gone afterwards.
std::pair<size_t, WorkerExit> waitForAnyWorker(const std::vector<WorkerId>& running);

// Sets a variable in this process's environment, which the workers it starts inherit.
void setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace plugfx
