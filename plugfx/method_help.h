// What the tool tells about each method beyond its declaration: what the parameters
// mean, the values the method accepts, and an example.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "standin_host/standin_host.h"

namespace plugfx {

// The numbers a method accepts for a parameter, from lowest to highest; a number outside
// makes it return nil.
struct NumberRange {
    double lowest;
    double highest;
    bool lowestExcluded;
    bool contains(double value) const {
        return (lowestExcluded ? value > lowest : value >= lowest) && value <= highest;
    }
};

struct ParameterHelp {
    const char* name;
    const char* meaning;
    const char* accepted;
    std::optional<NumberRange> range = std::nullopt;  // numbers only; none where every value is taken
    // Numbers only: the values with which the method filters; with any other accepted
    // value it returns its new picture unwritten. None where every accepted value filters.
    std::optional<NumberRange> filtering = std::nullopt;
};

struct MethodHelp {
    const char* method;
    const char* summary;
    std::vector<ParameterHelp> parameters;
    const char* example;  // the command line after "plugfx "
};

// Null for a method the tool has no help for.
const MethodHelp* findHelp(const std::string& method);
// Null for a parameter the tool has no help for.
const ParameterHelp* findParameterHelp(const MethodHelp* help, const std::string& name);

// "src: 32 bits per pixel; angle: any finite number", for the parameters the help knows.
std::string acceptedValues(const standin::Declaration& declaration);

void printMethodHelp(std::FILE* out, const standin::Registration& method);

}  // namespace plugfx
