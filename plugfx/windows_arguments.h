// One program argument as a Windows command line carries it: the child's command-line
// parser gives it back unchanged.
#pragma once

#include <cstddef>
#include <string>

inline std::string quotedWindowsArgument(const std::string& argument) {
    std::string text = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}
