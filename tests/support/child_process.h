// Running a program as a child process and collecting what it wrote and its exit status.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ProcessStreams {
    std::string inputFile;      // the child's standard input; empty: an empty file
    bool binaryOutput = false;  // standard output as written, else lines end in "\n" alone
};

// Runs the program with the arguments, no shell in between; its standard output and
// error go through files in `scratchFolder`, which must exist. Lines of standard error
// end in "\n" alone.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratchFolder, const ProcessStreams& streams = {});

}  // namespace testing_support
