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

// Runs the program with the arguments, no shell in between; its standard input, output
// and error go through files in `scratchFolder`, which must exist, the input holding
// `standardInput`. Lines end in "\n" alone.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratchFolder, const std::string& standardInput = "");

}  // namespace testing_support
