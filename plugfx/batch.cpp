/*
 * Runs one method over many files by starting a plugfx process for each file and keeping up to a
 * set number of them going. planOutputs pairs inputs with outputs and refuses clashes; runBatch
 * takes such pairs, makes the output folder and hands them to Batch. Its loop starts workers,
 * waits for one to end, reports it and fills the free slot. A worker's messages go to a file named
 * by the input's index in the request, read once that worker has ended. One thread does all of
 * this, so the failure count and the progress line need no lock.
 */
#include "plugfx/batch.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "plugfx/batch_progress.h"
#include "plugfx/filter_call.h"
#include "plugfx/image_file.h"
#include "plugfx/worker_process.h"
#include "standin_host/plugin_loader.h"

namespace plugfx {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> linesOf(std::istream& stream) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(stream, line)) {
        // Lists with Windows line ends are read in binary, so the carriage return is dropped here;
        // a line holding nothing else then counts as blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string outputName(const fs::path& input, const std::optional<std::string>& format) {
    const fs::path name = input.filename();
    // Only the last extension is replaced: "scan.tar.gz" with the format "JPG" becomes
    // "scan.tar.jpg".
    if (format) return fs::path(name).replace_extension("." + lower(*format)).string();
    if (writableFormatOf(name.string())) return name.string();
    return fs::path(name).replace_extension(".png").string();
}

// The file a path names once links are followed; none when it does not exist.
std::optional<fs::path> existingFile(const fs::path& path) {
    std::error_code error;
    fs::path file = fs::canonical(path, error);
    if (error) return std::nullopt;
    return file;
}

// A folder of its own for the workers' messages, removed with everything in it.
struct MessageFolder {
    fs::path path;

    MessageFolder() {
        path = fs::temp_directory_path() / ("plugfx-batch-" + std::to_string(std::random_device{}()));
        std::error_code error;
        // create_directory also returns false for a folder that already exists, so a name clash
        // throws. The destructor does not run after a throwing constructor, so the other owner's
        // folder is left alone.
        if (!fs::create_directory(path, error))
            throw std::runtime_error("cannot make a folder in " + path.parent_path().string());
    }
    ~MessageFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy's destructor would delete the folder while the first owner still used it.
    MessageFolder(const MessageFolder&) = delete;
    MessageFolder& operator=(const MessageFolder&) = delete;

    std::string file(size_t index) const { return (path / (std::to_string(index) + ".txt")).string(); }
};

std::vector<std::string> messagesOf(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    return linesOf(stream);
}

// A worker's message without the program's name, and without the input's name where the
// batch's own line gives it already.
std::string withoutPrefixes(std::string message, const std::string& input) {
    // The order matters: "plugfx: a.png: cannot read" loses the program's name first, and only
    // then does "a.png: " stand at the start to be removed.
    for (const std::string& prefix : {std::string("plugfx: "), input + ": "}) {
        if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    }
    return message;
}

// The worker's own last message tells why it failed; a runtime's crash report may follow
// it, and stands in for it when there is none.
std::string failureReason(const WorkerExit& exit, const std::vector<std::string>& messages, const std::string& input) {
    const auto own = std::find_if(messages.rbegin(), messages.rend(),
                                  [](const std::string& line) { return line.rfind("plugfx: ", 0) == 0; });
    std::string reason;
    if (own != messages.rend()) {
        reason = withoutPrefixes(*own, input);
    } else if (!messages.empty()) {
        reason = messages.back();
    }
    // A crash is named even when the worker left a message; without one the text ends after the
    // crash. The exit status is given only when there is neither.
    if (!exit.crash.empty()) return "its plugfx process was " + exit.crash + (reason.empty() ? "" : ": " + reason);
    if (!reason.empty()) return reason;
    return "its plugfx process ended with status " + std::to_string(exit.exitCode);
}

// Shares the cores among the files running at once: once fewer files are left than
// jobs, the last ones also get the cores that the finished ones leave.
void shareCores(unsigned jobs, size_t filesLeft) {
    // With 16 cores, 4 jobs and 10 files left, each file gets 4 threads; with 2 files left, each
    // gets 8. The count includes the file about to start, so it is at least 1 and can divide.
    const unsigned atOnce = static_cast<unsigned>(std::min<size_t>(jobs, filesLeft));
    setEnvironmentVariable("FILTERS_THREADS", std::to_string(std::max(1u, processorCores() / atOnce)));
}

// The files' places in the batch, the largest input first (an input that cannot be
// measured counts as empty).
std::vector<size_t> largestFirst(const std::vector<BatchFile>& files) {
    std::vector<uintmax_t> sizes;
    for (const BatchFile& file : files) {
        std::error_code error;
        const uintmax_t size = fs::file_size(file.input, error);
        // On an error file_size returns the largest uintmax_t, which would sort the file first
        // instead of last.
        sizes.push_back(error ? 0 : size);
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, not files, so that they still lead into the request; files of equal size keep
    // their listed order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// The state of one run. It refers to the request and the progress line, so both must outlive it.
struct Batch {
    const BatchRequest& request;
    unsigned jobs;
    BatchProgressLine& progress;
    MessageFolder messages{};
    std::string program = standin::executablePath();
    // Read when the batch is built, before shareCores first sets the variable; later the batch's
    // own value would look like the user's choice.
    bool threadsChosenByUser = std::getenv("FILTERS_THREADS") != nullptr;
    size_t failed = 0;

    std::vector<std::string> workerArguments(const BatchFile& file) const {
        std::vector<std::string> arguments{request.method, file.input, file.output};
        arguments.insert(arguments.end(), request.options.begin(), request.options.end());
        arguments.push_back("--quiet");
        return arguments;
    }

    // Takes both workers that could not be started and workers that ended badly, so each failed
    // file is counted once.
    void fail(const BatchFile& file, const std::string& reason) {
        ++failed;
        progress.print("plugfx: " + file.input + " failed: " + reason);
        progress.fileEnded(true);
    }

    void report(size_t index, const WorkerExit& exit) {
        const BatchFile& file = request.files[index];
        const std::vector<std::string> lines = messagesOf(messages.file(index));
        std::error_code ignored;
        fs::remove(messages.file(index), ignored);
        if (exit.exitCode != 0 || !exit.crash.empty()) return fail(file, failureReason(exit, lines, file.input));
        // Notes of a run that succeeded, such as what became of the input's format.
        for (const std::string& line : lines)
            progress.print("plugfx: " + file.input + ": " + withoutPrefixes(line, file.input));
        progress.fileEnded(false);
    }

    void run() {
        const std::vector<size_t> order = largestFirst(request.files);
        // Parallel to runningFile: the same slot in both belongs to one worker, so they must grow
        // and shrink together.
        std::vector<WorkerId> running;
        std::vector<size_t> runningFile;
        size_t next = 0;
        while (next < order.size() || !running.empty()) {
            while (running.size() < jobs && next < order.size()) {
                const size_t index = order[next++];
                // next has already moved past this file, hence the 1 added back to count it as
                // left.
                if (!threadsChosenByUser) shareCores(jobs, order.size() - next + 1);
                try {
                    running.push_back(
                        startWorker(program, workerArguments(request.files[index]), messages.file(index)));
                    // Reached only if startWorker did not throw, so a failed start adds to neither
                    // list and the loop goes on to the next file.
                    runningFile.push_back(index);
                } catch (const std::runtime_error& error) {
                    fail(request.files[index], error.what());
                }
            }
            // Empty here means that the last starts all failed and no file is left, so there is
            // nothing to wait for and the outer loop ends.
            if (running.empty()) continue;
            const auto [slot, exit] = waitForAnyWorker(running);
            // Must come before the erasures, which shift the later slots down by one.
            report(runningFile[slot], exit);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(slot));
            runningFile.erase(runningFile.begin() + static_cast<std::ptrdiff_t>(slot));
        }
    }
};

}  // namespace

std::vector<std::string> readFileList(const std::string& list) {
    if (list == "-") return linesOf(std::cin);
    std::ifstream stream(list, std::ios::binary);
    if (!stream) throw std::runtime_error(list + ": cannot read the list of files");
    return linesOf(stream);
}

std::vector<BatchFile> planOutputs(const std::vector<std::string>& inputs, const std::string& outDir,
                                   const std::vector<std::string>& otherInputs,
                                   const std::optional<std::string>& format) {
    std::set<fs::path> inputFiles;
    // All inputs are gathered before any output is checked, so an output that would replace an
    // input further down the list is caught too. Canonical paths make two spellings of one file
    // equal.
    for (const auto* paths : {&inputs, &otherInputs}) {
        for (const std::string& path : *paths) {
            if (const auto file = existingFile(path)) inputFiles.insert(*file);
        }
    }
    std::map<std::string, std::string> inputByOutput;  // by the output's name in lower case
    std::vector<BatchFile> files;
    for (const std::string& input : inputs) {
        const std::string name = outputName(input, format);
        const std::string output = (fs::path(outDir) / name).string();
        // On a clash emplace keeps the entry it has, so `earlier` gives the first input: a/Cat.png
        // and b/cat.png both map to "cat.png".
        const auto [earlier, isNew] = inputByOutput.emplace(lower(name), input);
        if (!isNew) throw UsageError(earlier->second + " and " + input + " would both write " + output);
        if (const auto file = existingFile(output); file && inputFiles.count(*file)) {
            throw UsageError(input + ": its output " + output + " would replace an input; choose another --out-dir");
        }
        files.push_back({input, output});
    }
    return files;
}

int runBatch(const BatchRequest& request) {
    std::error_code error;
    fs::create_directories(request.outDir, error);
    // The folder itself decides, not the error of create_directories, so one that already exists
    // will do.
    if (!fs::is_directory(request.outDir, error)) throw std::runtime_error("cannot make the folder " + request.outDir);
    const unsigned wanted = request.jobs ? *request.jobs : processorCores();
    // No more jobs than files: 8 cores and 3 files give 3 jobs, and shareCores then splits the
    // cores by 3.
    const unsigned jobs = static_cast<unsigned>(std::min<size_t>({wanted, request.files.size(), kMostWorkers}));
    BatchProgressLine progress(request.files.size(), request.showProgress);
    Batch batch{request, jobs, progress};
    batch.run();
    if (batch.failed == 0) return 0;
    progress.print("plugfx: " + std::to_string(batch.failed) + " of " + std::to_string(request.files.size()) +
                   " files failed");
    return 1;
}

unsigned processorCores() {
    // hardware_concurrency returns 0 when it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace plugfx
