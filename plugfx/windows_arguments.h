// Program arguments as a Windows command line carries them: the child's command-line
// parser gives each back unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// The command line that starts `program` with `arguments`.
inline std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::string commandLine = quotedWindowsArgument(program);
    for (const std::string& argument : arguments) commandLine += " " + quotedWindowsArgument(argument);
    return commandLine;
}
