// Calling a registered method on images: its parameters as the declaration names and
// types them, the pictures made from the images, the call, and the result.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugfx/image_file.h"
#include "standin_host/standin_host.h"

namespace plugfx {

// A command line that asks for something the tool does not offer; exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the tool fills each parameter of a declaration.
enum class ParameterRole {
    Source,       // the first Picture: the input image
    Number,       // Integer or Double: --NAME VALUE
    PictureFile,  // every other Picture: --NAME FILE, nil when not given
    Progress,     // IProgressHandler: the tool's progress object
    Unset,        // any other object type: nil
};
ParameterRole parameterRole(const standin::Declaration& declaration, size_t index);

// The "--NAME VALUE" pairs of a command line checked against a declaration: every
// number parsed by its type, every picture parameter's file name kept.
struct BoundParameters {
    std::map<size_t, standin::Argument> numbers;      // by parameter index
    std::map<std::string, std::string> pictureFiles;  // by parameter name
};
// Names match the declaration's regardless of case; throws UsageError naming an unknown,
// repeated, missing or malformed parameter.
BoundParameters bindParameters(const standin::Declaration& declaration,
                               const std::vector<std::pair<std::string, std::string>>& values);

struct CallSettings {
    std::optional<uint32_t> depth;  // else 32 for an input with alpha or a method that needs it, 24 otherwise
    standin::Storage storage = standin::Storage::Section;
    std::function<void(int32_t value, int32_t total)> onProgress;
};

struct CallResult {
    Image image;
    std::vector<std::pair<int32_t, int32_t>> progress;  // every (value, total) the method reported
};

// Runs the method on the source with the bound numbers and the pictures of its other
// Picture parameters (by name, each of the source's size). The result has alpha where the
// source has, and the source's metadata. The source's pixels are let go once the host
// holds them, so that a large picture is not held three times at once. Throws
// std::runtime_error when a picture does not fit or the method returns nil.
CallResult callMethod(const standin::Registration& method, const BoundParameters& parameters, Image source,
                      const std::map<std::string, Image>& pictures, const CallSettings& settings);

}  // namespace plugfx
