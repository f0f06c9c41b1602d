// Batches: one method with one set of parameters applied to many files, each file by a
// plugfx process of its own, several at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plugfx {

struct BatchFile {
    std::string input;
    std::string output;
};

// The paths listed in a file, or on standard input for "-": one a line, blank lines
// skipped. Throws std::runtime_error when the list cannot be read.
std::vector<std::string> readFileList(const std::string& list);

// The output of each input in `outDir`: the input's file name, with ".png" in place of an
// extension plugfx does not write, or with the extension of `format` where one is named. Throws UsageError when two
// inputs would write one output (names that differ only in case count as one, as on Windows) or an output would replace
// an input or one of the files in `otherInputs`.
std::vector<BatchFile> planOutputs(const std::vector<std::string>& inputs, const std::string& outDir,
                                   const std::vector<std::string>& otherInputs,
                                   const std::optional<std::string>& format = std::nullopt);

struct BatchRequest {
    std::string method;
    std::vector<std::string> options;  // for every file's run, after its input and output
    std::vector<BatchFile> files;
    std::string outDir;
    std::optional<unsigned> jobs;  // files at once; by default the cores
    bool showProgress = false;
};

// Creates the output folder and runs the method on every file, `jobs` at a time, each in
// a plugfx process of its own whose filter gets its share of the cores; the largest
// files start first, so that the last to end are small. A file that
// fails is reported by name on stderr and the batch goes on. Returns the exit status:
// 0 when every file was done, 1 when any failed.
int runBatch(const BatchRequest& request);

// The processor cores this process may use, at least 1.
unsigned processorCores();

}  // namespace plugfx
