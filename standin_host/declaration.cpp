/*
 * Parses method declarations into a name, typed parameters and a result type, and writes them back
 * as text. parseDeclaration cuts the text at its parentheses and checks the parts in order, so
 * malformed text yields no value rather than a partial one. Names and types keep their spelling;
 * only the word "as" and the types given to classify are compared without regard to case.
 */
#include "standin_host/declaration.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace standin {

namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isIdentifier(const std::string& word) {
    if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) return false;
    return std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// "name as Type" -> {name, Type}
std::optional<Parameter> parseTypedName(const std::string& text) {
    std::istringstream words(text);
    std::string name, as, type, extra;
    // A fourth word fails as surely as a missing one: "a as Integer b" is rejected.
    if (!(words >> name >> as >> type) || (words >> extra)) return std::nullopt;
    if (lower(as) != "as" || !isIdentifier(name) || !isIdentifier(type)) return std::nullopt;
    return Parameter{name, type};
}

}  // namespace

std::optional<Declaration> parseDeclaration(const std::string& text) {
    const auto open = text.find('(');
    const auto close = text.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;

    Declaration declaration;
    declaration.name = trim(text.substr(0, open));
    if (!isIdentifier(declaration.name)) return std::nullopt;

    const std::string parameterList = trim(text.substr(open + 1, close - open - 1));
    if (!parameterList.empty()) {
        std::istringstream items(parameterList);
        std::string item;
        while (std::getline(items, item, ',')) {
            auto parameter = parseTypedName(item);
            if (!parameter) return std::nullopt;
            declaration.parameters.push_back(*parameter);
        }
        // getline returns no empty item after a final comma, so "a as Integer," would pass as one
        // parameter without this check. A leading or doubled comma gives an empty item, which
        // parseTypedName already rejects.
        if (parameterList.back() == ',') return std::nullopt;
    }

    const std::string rest = trim(text.substr(close + 1));
    if (!rest.empty()) {
        std::istringstream words(rest);
        std::string as, type, extra;
        if (!(words >> as >> type) || (words >> extra) || lower(as) != "as" || !isIdentifier(type)) {
            return std::nullopt;
        }
        declaration.resultType = type;
    }
    return declaration;
}

// An unknown or misspelled type is not an error here; it counts as an object.
ParameterClass classify(const std::string& type) {
    const std::string name = lower(type);
    if (name == "integer") return ParameterClass::Integer;
    if (name == "double") return ParameterClass::Double;
    return ParameterClass::Object;
}

std::string describe(const Declaration& declaration) {
    std::string text = declaration.name + "(";
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        if (i) text += ", ";
        text += declaration.parameters[i].name + " as " + declaration.parameters[i].type;
    }
    text += ")";
    if (!declaration.resultType.empty()) text += " as " + declaration.resultType;
    return text;
}

}  // namespace standin
