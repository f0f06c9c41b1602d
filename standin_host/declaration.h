// REALbasic method declarations: "Name(param as Type, ...) as Type".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Parameter {
    std::string name;
    std::string type;
};

struct Declaration {
    std::string name;
    std::vector<Parameter> parameters;
    std::string resultType;  // empty for a method without a result
};

std::optional<Declaration> parseDeclaration(const std::string& text);

// Integer and Double travel by value; every other type is an object handle.
enum class ParameterClass { Object, Integer, Double };
ParameterClass classify(const std::string& type);

// "Name(a as T, b as U) as R", written back in canonical spacing.
std::string describe(const Declaration& declaration);

}  // namespace standin
