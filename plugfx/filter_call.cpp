/*
 * Turns a command line's name and text pairs into a call of a registered method, and the picture
 * it returns into an image. parameterRole decides from a parameter's type and position how it is
 * filled; bindParameters goes by it to check and parse the values, and callMethod goes by it again
 * to build the arguments, so both must be given the same declaration. callMethod sets hooks and
 * makes pictures on the one shared Host, and a CallScope takes them away again on return or throw.
 * Wrong values end in UsageError, a call that fails in std::runtime_error.
 */
#include "plugfx/filter_call.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "plugfx/host_picture.h"
#include "plugfx/method_help.h"
#include "plugfx/method_traits.h"

namespace plugfx {

namespace {

using standin::Argument;
using standin::Declaration;
using standin::Host;

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// These two roles are filled from the command line. callMethod fills Source, Progress and Unset by
// itself, so a name that matches such a parameter is reported as unknown.
bool settable(ParameterRole role) {
    return role == ParameterRole::Number || role == ParameterRole::PictureFile;
}

std::string settableList(const Declaration& declaration) {
    std::string list;
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        if (!settable(parameterRole(declaration, i))) continue;
        list += (list.empty() ? "--" : ", --") + declaration.parameters[i].name;
    }
    return list.empty() ? "none" : list;
}

// Reads base 10 and the whole text: "-5" and "+5" pass, "12x" and "0x10" fail because reading
// stops before the end. Empty text and leading white space are refused first, since strtoll would
// read the one as 0 and skip the other.
std::optional<int32_t> parseInteger(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The value is still wider than 32 bits here, so 2147483648 is seen to be too large before the
    // cast below could change it. errno catches text that does not fit a long long either.
    if (errno || *end || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Only finite numbers: no method does anything sensible with an infinity or a NaN. A
// number too small for a normal double (4.9e-324) still reads as the nearest double.
std::optional<double> parseDouble(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod may set ERANGE for underflow as well as overflow, so errno alone cannot refuse a
    // value: 1e400 comes back as HUGE_VAL and is refused, 4.9e-324 is kept.
    if (*end || !std::isfinite(value) || (errno == ERANGE && std::fabs(value) == HUGE_VAL)) return std::nullopt;
    return value;
}

// The cast to int32_t lets the range checks see a signed number: the bits 0xFFFFFFFF count as -1,
// not as 4294967295.
double numberOf(const Argument& argument) {
    return argument.kind == Argument::Kind::Double ? argument.number : static_cast<int32_t>(argument.word);
}

// A number the method would answer with nil is a wrong command line.
void checkRange(const Declaration& declaration, const standin::Parameter& parameter, const Argument& argument,
                const std::string& text) {
    const ParameterHelp* help = findParameterHelp(findHelp(declaration.name), parameter.name);
    // Without help or a known range the number passes unchecked, and a method that turns it down
    // shows up as the nil result in callMethod.
    if (!help || !help->range || help->range->contains(numberOf(argument))) return;
    throw UsageError("--" + parameter.name + ": " + text + " is out of range; " + declaration.name + " takes " +
                     help->accepted);
}

// A number the method takes but does nothing with is worth a word: the call succeeds
// with a picture that looks like a fault.
void warnIfUnfiltered(const Declaration& declaration, const standin::Parameter& parameter, const Argument& argument,
                      const std::string& text) {
    const ParameterHelp* help = findParameterHelp(findHelp(declaration.name), parameter.name);
    if (!help || !help->filtering || help->filtering->contains(numberOf(argument))) return;
    // Seventeen significant digits are enough for a printed limit to read back as the same double,
    // so it can be typed in as shown.
    std::fprintf(stderr,
                 "plugfx: %s filters with --%s %.17g to %.17g; with %s the picture comes back unfiltered, white as "
                 "the host made it\n",
                 declaration.name.c_str(), parameter.name.c_str(), help->filtering->lowest, help->filtering->highest,
                 text.c_str());
}

Argument parseNumber(const standin::Parameter& parameter, const std::string& text) {
    // The declared type alone picks the parser: "2.0" is refused for an Integer, while "2" is
    // taken for a Double. Whatever is not an Integer is read as a Double, so the parameter must
    // have the Number role.
    if (standin::classify(parameter.type) == standin::ParameterClass::Integer) {
        if (const auto value = parseInteger(text)) return Argument::integer(*value);
        throw UsageError("--" + parameter.name + ": \"" + text + "\" is not an Integer (a whole number from " +
                         "-2147483648 to 2147483647)");
    }
    if (const auto value = parseDouble(text)) return Argument::real(*value);
    throw UsageError("--" + parameter.name + ": \"" + text + "\" is not a Double (a finite decimal number)");
}

// The first settable match wins, with case ignored on both sides. The result is an index because
// roles and bound numbers go by position.
std::optional<size_t> findSettable(const Declaration& declaration, const std::string& name) {
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        if (settable(parameterRole(declaration, i)) && lower(declaration.parameters[i].name) == lower(name)) return i;
    }
    return std::nullopt;
}

uint32_t sourceDepth(const standin::Registration& method, const Image& source, const CallSettings& settings) {
    // A depth asked for wins over both the alpha and the method's need. In the last line || binds
    // tighter than ?:, so either of the two is enough for 32.
    if (settings.depth) return *settings.depth;
    const MethodTraits* traits = findTraits(method.declaration.name);
    return source.hasAlpha || (traits && traits->needs32BitSource) ? 32 : 24;
}

std::string sizeText(const Image& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// What one call lends the host, given back when the call is over, also when it throws.
struct CallScope {
    // The pictures this call has to destroy: its inputs, and those the host makes during the call,
    // which newPictureHook adds through keep.
    std::vector<standin::Handle> pictures;
    standin::Handle progressObject = Host::instance().createObject(true);

    standin::Handle keep(standin::Handle picture) {
        pictures.push_back(picture);
        return picture;
    }
    // Frees every picture but the one still needed.
    void releaseAllBut(standin::Handle kept) {
        // The kept picture stays on the list, so the destructor still frees it once its pixels
        // have been copied out.
        std::vector<standin::Handle> still;
        for (const standin::Handle picture : pictures) {
            if (picture == kept) {
                still.push_back(picture);
            } else {
                Host::instance().destroyPicture(picture);
            }
        }
        pictures = std::move(still);
    }
    ~CallScope() {
        Host& host = Host::instance();
        // The hooks refer to callMethod's local variables, so they must be gone before those are
        // used up; a later call would otherwise run them on dead references.
        host.newPictureHook = nullptr;
        host.progressHook = nullptr;
        for (const standin::Handle picture : pictures) host.destroyPicture(picture);
        host.destroyObject(progressObject);
    }
};

}  // namespace

// Types are compared without case, and a Picture's role depends on its position: (Picture,
// Integer, Picture) gives Source, Number, PictureFile. The Object test comes first, so the names
// below are compared for object types alone.
ParameterRole parameterRole(const Declaration& declaration, size_t index) {
    const std::string type = lower(declaration.parameters[index].type);
    if (standin::classify(type) != standin::ParameterClass::Object) return ParameterRole::Number;
    if (type == "iprogresshandler") return ParameterRole::Progress;
    if (type != "picture") return ParameterRole::Unset;
    for (size_t i = 0; i < index; ++i) {
        if (lower(declaration.parameters[i].type) == "picture") return ParameterRole::PictureFile;
    }
    return ParameterRole::Source;
}

BoundParameters bindParameters(const Declaration& declaration,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    const bool takesPicture = std::any_of(declaration.parameters.begin(), declaration.parameters.end(),
                                          [](const standin::Parameter& p) { return lower(p.type) == "picture"; });
    if (!takesPicture || lower(declaration.resultType) != "picture") {
        throw UsageError(declaration.name + " does not take and return a Picture, so plugfx cannot run it");
    }
    BoundParameters bound;
    std::vector<bool> given(declaration.parameters.size(), false);
    for (const auto& [name, text] : values) {
        const auto index = findSettable(declaration, name);
        if (!index) {
            throw UsageError(declaration.name + " has no parameter --" + name +
                             "; its parameters: " + settableList(declaration));
        }
        const standin::Parameter& parameter = declaration.parameters[*index];
        // The mark goes by index, so --Level and --level count as one parameter given twice.
        if (given[*index]) throw UsageError("--" + parameter.name + " is given twice");
        given[*index] = true;
        if (parameterRole(declaration, *index) == ParameterRole::Number) {
            const Argument number = parseNumber(parameter, text);
            checkRange(declaration, parameter, number, text);
            warnIfUnfiltered(declaration, parameter, number, text);
            bound.numbers.emplace(*index, number);
        } else {
            // Stored under the declaration's spelling, not the one typed, because callMethod looks
            // its pictures up by the declared name.
            bound.pictureFiles[parameter.name] = text;
        }
    }
    // Missing numbers are gathered so that one message names them all. A picture left out is no
    // error: callMethod passes nil for it.
    std::string missing;
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        if (parameterRole(declaration, i) != ParameterRole::Number || given[i]) continue;
        const standin::Parameter& parameter = declaration.parameters[i];
        missing += (missing.empty() ? "--" : ", --") + parameter.name + " (" + parameter.type + ")";
    }
    if (!missing.empty()) throw UsageError(declaration.name + " needs " + missing);
    return bound;
}

CallResult callMethod(const standin::Registration& method, const BoundParameters& parameters, Image source,
                      const std::map<std::string, Image>& pictures, const CallSettings& settings) {
    const Declaration& declaration = method.declaration;
    // Comes before the host is touched, so a picture of the wrong size leaves nothing to undo.
    for (const auto& [name, picture] : pictures) {
        if (picture.width != source.width || picture.height != source.height) {
            throw std::runtime_error("the " + name + " picture is " + sizeText(picture) + ", the input is " +
                                     sizeText(source) + "; they must be of one size");
        }
    }

    Host& host = Host::instance();
    host.clearEvents();
    host.newPictureStorage = settings.storage;
    // Has to exist before the first picture is made: if a later makeHostPicture throws, the
    // earlier pictures are freed by its destructor.
    CallScope scope;
    std::vector<Argument> arguments;
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        switch (parameterRole(declaration, i)) {
            case ParameterRole::Source:
                arguments.push_back(Argument::object(
                    scope.keep(makeHostPicture(source, sourceDepth(method, source, settings), settings.storage))));
                break;
            // bindParameters has made sure that each Number index has an entry; at() throws if the
            // numbers were bound to a declaration that lacks it.
            case ParameterRole::Number: arguments.push_back(parameters.numbers.at(i)); break;
            case ParameterRole::PictureFile: {
                const auto picture = pictures.find(declaration.parameters[i].name);
                const bool given = picture != pictures.end();
                // These pictures are made at 24 bits, which drops their alpha. A picture that was
                // not given becomes handle 0, the method's nil.
                arguments.push_back(
                    Argument::object(given ? scope.keep(makeHostPicture(picture->second, 24, settings.storage)) : 0));
                break;
            }
            case ParameterRole::Progress: arguments.push_back(Argument::object(scope.progressObject)); break;
            case ParameterRole::Unset: arguments.push_back(Argument::object(0)); break;
        }
    }

    // The host holds the source's pixels now; only its alpha is needed again, for new pictures.
    const std::vector<uint8_t> sourceAlpha = alphaOf(source);
    // Swapping with an empty vector gives the memory back, which clear() would not. It must follow
    // alphaOf, which reads these bytes; the size, hasAlpha and metadata stay in use below.
    std::vector<uint8_t>().swap(source.rgba);

    // The hooks run inside the plug-in's call; nothing may unwind through its frames.
    host.newPictureHook = [&](standin::Handle picture) noexcept {
        // The picture is put on the scope's list before it is filled, so it is freed with the
        // others unless it turns out to be the result.
        fillNewPicture(scope.keep(picture), source.width, source.height, sourceAlpha);
    };
    CallResult outcome;
    host.progressHook = [&](standin::Handle object, int32_t value, int32_t total) noexcept {
        if (object != scope.progressObject) return;
        outcome.progress.emplace_back(value, total);
        if (settings.onProgress) settings.onProgress(value, total);
    };
    const standin::Handle result = host.call(method, arguments);
    if (!result) {
        const std::string accepted = acceptedValues(declaration);
        throw std::runtime_error(declaration.name + " returned nil" +
                                 (accepted.empty() ? "" : "; it accepts " + accepted));
    }
    // imageFromPicture copies three or four bytes a pixel, so any other depth must be stopped
    // before it.
    const int32_t depth = host.pictureDepth(result);
    if (depth != 24 && depth != 32) {
        throw std::runtime_error(declaration.name + " returned a " + std::to_string(depth) +
                                 "-bit picture; only 24- and 32-bit pictures can be written");
    }
    // The other pictures go before the result is copied into an image, which keeps the peak of
    // memory down.
    scope.releaseAllBut(result);
    // Alpha is kept when the source had it and the result has 32 bits; a 24-bit result gives an
    // image without alpha.
    outcome.image = imageFromPicture(result, source.hasAlpha);
    outcome.image.metadata = std::move(source.metadata);
    return outcome;
}

}  // namespace plugfx
