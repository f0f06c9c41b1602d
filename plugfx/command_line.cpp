/*
 * Sorts words into flags, options and positional arguments. A command then takes the options it
 * knows with take, which removes them, and calls expectNoOptions last, so that whatever remains is
 * reported as unknown.
 */
#include "plugfx/command_line.h"

#include "plugfx/filter_call.h"

namespace plugfx {

namespace {

bool isOption(const std::string& word) {
    // A bare "--" or a word with a single dash, such as "-5", is not an option, so it can be a
    // value or a positional argument.
    return word.size() > 2 && word.compare(0, 2, "--") == 0;
}

}  // namespace

std::optional<std::string> CommandLine::take(const std::string& name) {
    std::optional<std::string> value;
    for (auto option = options.begin(); option != options.end();) {
        if (option->first != name) {
            ++option;
            continue;
        }
        // The scan goes on after the first match to find a repeat.
        if (value) throw UsageError("--" + name + " is given twice");
        value = option->second;
        option = options.erase(option);
    }
    return value;
}

void CommandLine::expectNoOptions(const std::string& command) const {
    if (!options.empty()) throw UsageError(command + " has no option --" + options.front().first);
}

CommandLine parseCommandLine(const std::vector<std::string>& words) {
    CommandLine line;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--quiet") {
            line.quiet = true;
        } else if (word == "--help" || word == "-h") {
            line.help = true;
        } else if (!isOption(word)) {
            line.positional.push_back(word);
        } else if (const auto equals = word.find('='); equals != std::string::npos) {
            // Splits at the first equals sign: "--a=b=c" gives "a" the value "b=c".
            line.options.emplace_back(word.substr(2, equals - 2), word.substr(equals + 1));
        } else if (i + 1 < words.size() && !isOption(words[i + 1])) {
            line.options.emplace_back(word.substr(2), words[++i]);
        } else {
            throw UsageError(word + " needs a value");
        }
    }
    return line;
}

}  // namespace plugfx
