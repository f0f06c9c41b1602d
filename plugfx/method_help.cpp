/*
 * Joins what a plug-in declares about a method with a hand-written table of meanings, accepted
 * values and examples. Printing walks the parameters of the declaration, not those of the table,
 * and looks each one up by name, so a method without an entry still gets its declaration and
 * parameter list. The numeric ranges in the table are only stored here for callers; the printed
 * text comes from the strings beside them. Lookups return pointers into the table, or null, and
 * the later steps accept that null.
 */
#include "plugfx/method_help.h"

#include <cstring>

#include "plugfx/filter_call.h"

namespace plugfx {

namespace {

// Shared by the masks that blend the effect with the input. RedEyeReduction words its own entry,
// because its mask is required and selects pixels.
const char* const kMaskMeaning =
    "optional picture file; black lets the effect through, white keeps the input, grey mixes the two";
const char* const kMaskAccepted = "a picture of the input's size";
// Twirl turns by angle * pi / 180 radians, and angle * pi is finite up to 5.72e307.
const double kLargestTwirlAngle = 5.7e307;

// Method and parameter names must match the declared ones exactly, since they are the lookup keys.
// Each limit is written twice, as text and as a NumberRange, so change both together: waves says
// "above 0" and sets lowestExcluded, which makes contains(0) false while contains(0.5) is true.
// The method parameter of RankOrderFilter has no range but a filtering range, as other values are
// taken yet leave the result unwritten. The vectors are filled during start-up, so static
// initialisers in other files must not rely on the table.
const MethodHelp kMethodHelp[] = {
    {"WaterDrops",
     "Scatters water drops over the picture: small lenses with shading and a soft rim, of random sizes, "
     "placed without overlapping.",
     {{"src", "the picture to filter", "24 or 32 bits per pixel"},
      {"largestDropSize", "upper bound (exclusive) of a drop's diameter in pixels", "2 to 100",
       NumberRange{2, 100, false}},
      {"density", "number of drops to place", "1 to 1000", NumberRange{1, 1000, false}},
      {"mask", kMaskMeaning, kMaskAccepted}},
     "WaterDrops photo.png drops.png --largestDropSize 40 --density 200"},
    {"SurfaceWave",
     "Lays concentric ripples over the picture: each pixel is averaged with a partner displaced along a sine "
     "of its distance from the centre.",
     {{"src", "the picture to filter", "32 bits per pixel (a 24-bit input is made 32-bit unless --depth 24)"},
      {"waves", "number of wave periods between the centre and a corner", "above 0 and at most 5965232",
       NumberRange{0, 5965232, true}},
      {"mask", kMaskMeaning, kMaskAccepted}},
     "SurfaceWave photo.png rippled.png --waves 6"},
    {"Twirl",
     "Swirls the picture about its centre: the turn is largest at the centre and falls to none at the rim of "
     "the inscribed ellipse.",
     {{"src", "the picture to filter", "32 bits per pixel (a 24-bit input is made 32-bit unless --depth 24)"},
      {"angle", "turn at the centre in degrees; the sign gives the sense of turning",
       "any finite number from -5.7e307 to 5.7e307 (beyond, the turn in radians is not finite and Twirl "
       "returns nil)",
       NumberRange{-kLargestTwirlAngle, kLargestTwirlAngle, false}},
      {"mask", kMaskMeaning, kMaskAccepted}},
     "Twirl photo.png twirled.png --angle 90"},
    {"RankOrderFilter",
     "Replaces each colour byte by a rank of its 3x3 neighbourhood: the smallest, the largest or a middle "
     "value.",
     {{"p", "the picture to filter", "24 or 32 bits per pixel, at least 2x2 pixels"},
      {"method", "0 minimum, 1 maximum, 2 middle rank", "0, 1 or 2 (any other value leaves the result unwritten)",
       std::nullopt, NumberRange{0, 2, false}},
      {"mask", kMaskMeaning, kMaskAccepted}},
     "RankOrderFilter photo.png median.png --method 2"},
    {"RedEyeReduction",
     "Takes the red cast out of the pixels the mask selects: where red dominates, red is replaced by a value "
     "made from green and blue.",
     {{"p", "the picture to filter", "24 or 32 bits per pixel"},
      {"threshold", "how readily a pixel counts as red; higher values treat more pixels", "-255 to 255",
       NumberRange{-255, 255, false}},
      {"mask", "required picture file; pixels whose mask red is 0 are treated, all others kept",
       "a picture of the input's size"}},
     "RedEyeReduction portrait.png fixed.png --threshold 40 --mask eyes.png"},
    {"OilPaintFilter",
     "Gives the picture the look of an oil painting: each pixel takes the average colour of the most common "
     "intensity level in a square brush around it.",
     {{"p", "the picture to filter", "24 or 32 bits per pixel, at least 2x2 pixels"},
      {"brushSize", "brush radius in pixels", "1 to 5", NumberRange{1, 5, false}},
      {"smoothness", "highest intensity level; more levels keep more detail", "10 to 255", NumberRange{10, 255, false}},
      {"mask", kMaskMeaning, kMaskAccepted}},
     "OilPaintFilter photo.png painted.png --brushSize 3 --smoothness 40"},
};

// How the parameter is given on the command line.
std::string commandLineForm(const standin::Parameter& parameter, ParameterRole role) {
    // Every role is listed and there is no default, so a compiler that checks switches can point
    // out a role added later. A picture file parameter called mask comes out as "--mask FILE".
    switch (role) {
        case ParameterRole::Source: return "INPUT (" + parameter.name + ")";
        case ParameterRole::Number: return "--" + parameter.name + " " + parameter.type;
        case ParameterRole::PictureFile: return "--" + parameter.name + " FILE";
        case ParameterRole::Progress: return parameter.name;
        case ParameterRole::Unset: break;
    }
    return parameter.name;
}

// Used only for parameters the table does not describe. Number and picture file roles get an empty
// text, so their line then shows just the command line form.
std::string fallbackMeaning(ParameterRole role) {
    switch (role) {
        case ParameterRole::Source: return "the picture to filter";
        case ParameterRole::Progress: return "a progress bar on stderr while the method runs (--quiet hides it)";
        case ParameterRole::Unset: return "always nil";
        default: return "";
    }
}

}  // namespace

// The comparison is exact and case-sensitive: "Twirl" is found, "twirl" gives null. The pointer
// stays valid for the whole run because the table is static and constant.
const MethodHelp* findHelp(const std::string& method) {
    for (const MethodHelp& help : kMethodHelp) {
        if (method == help.method) return &help;
    }
    return nullptr;
}

// Takes a null help so that callers can pass on the result of findHelp unchecked.
const ParameterHelp* findParameterHelp(const MethodHelp* help, const std::string& name) {
    if (!help) return nullptr;
    for (const ParameterHelp& parameter : help->parameters) {
        if (name == parameter.name) return &parameter;
    }
    return nullptr;
}

// Follows the order of the declaration and skips parameters without help; a method without an
// entry gives an empty string.
std::string acceptedValues(const standin::Declaration& declaration) {
    const MethodHelp* help = findHelp(declaration.name);
    std::string text;
    for (const standin::Parameter& parameter : declaration.parameters) {
        const ParameterHelp* known = findParameterHelp(help, parameter.name);
        if (!known) continue;
        // Testing the text rather than the position keeps a separator from coming first when the
        // leading parameters were skipped.
        if (!text.empty()) text += "; ";
        text += parameter.name + ": " + known->accepted;
    }
    return text;
}

void printMethodHelp(std::FILE* out, const standin::Registration& method) {
    const standin::Declaration& declaration = method.declaration;
    const MethodHelp* help = findHelp(declaration.name);
    std::fprintf(out, "%s\n  registered by %s\n\n", standin::describe(declaration).c_str(), method.plugin.c_str());
    if (help) std::fprintf(out, "%s\n\n", help->summary);

    std::fprintf(out, "Parameters:\n");
    // Counted by index because parameterRole needs the position within the declaration.
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        const standin::Parameter& parameter = declaration.parameters[i];
        const ParameterRole role = parameterRole(declaration, i);
        const ParameterHelp* known = findParameterHelp(help, parameter.name);
        const std::string meaning = known ? known->meaning : fallbackMeaning(role);
        // The form is padded to 24 characters but never cut, so a longer one pushes its meaning to
        // the right.
        std::fprintf(out, "  %-24s %s\n", commandLineForm(parameter, role).c_str(), meaning.c_str());
        // An empty string padded to the same width puts the accepted values under the meaning.
        if (known) std::fprintf(out, "  %-24s accepted: %s\n", "", known->accepted);
    }
    if (help) std::fprintf(out, "\nExample:\n  plugfx %s\n", help->example);
}

}  // namespace plugfx
