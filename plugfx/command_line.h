// The words of a command line: positional arguments, "--NAME VALUE" options and the
// two flags.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plugfx {

struct CommandLine {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // names without the dashes, in order
    bool quiet = false;
    bool help = false;

    // Removes the option and returns its value, if it was given; throws UsageError when
    // it was given twice.
    std::optional<std::string> take(const std::string& name);
    // Throws UsageError naming the first option left, for commands that take no more.
    void expectNoOptions(const std::string& command) const;
};

// "--NAME VALUE" and "--NAME=VALUE" are options; a value may not begin with "--".
CommandLine parseCommandLine(const std::vector<std::string>& words);

}  // namespace plugfx
