/*
 * Runs a fixed table of filter calls on the built-in picture and fills a folder with the input,
 * the masks, the results, a gallery picture and a web page. runDemo looks up each step's method in
 * the host, binds its text parameters, calls it and keeps the result as an Outcome. After the
 * loop, gallery and indexHtml both work from that list, so a step that was left out is missing
 * from both. File names tie the parts together: the page links to pictures by name, and the
 * close-ups find theirs by the same names.
 */
#include "plugfx/demo.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "plugfx/contact_sheet.h"
#include "plugfx/demo_picture.h"
#include "plugfx/filter_call.h"
#include "plugfx/image_file.h"
#include "plugfx/progress_display.h"
#include "standin_host/declaration.h"
#include "standin_host/standin_host.h"

namespace plugfx {

namespace fs = std::filesystem;

namespace {

// A mask that steps refer to by pointer. `make` is called anew for each step that uses it, and the
// picture is written under `file`, the name that the page and the --mask text show.
struct DemoMask {
    const char* file;
    const char* note;  // for the gallery's label
    Image (*make)();
};
const DemoMask kLeftToRight{"mask-left-to-right.png", "masked black to white, left to right", leftToRightMask};
const DemoMask kRedEyes{"mask-red-eyes.png", "masked over the eyes", redEyeMask};

// One filter call. The values are text, as typed in a shell, and bindParameters matches them to
// the method's declaration; a null mask means that the filter gets none.
struct DemoStep {
    const char* method;
    const char* file;
    std::vector<std::pair<std::string, std::string>> values;
    const DemoMask* mask;
    bool ownTile;  // false where the gallery shows the result only in a close-up
};

// Names the input on disk and in the page, and stands for the source picture in the close-ups.
const char* const kInputFile = "input.png";

// The order here is the order of the page and of the gallery. A method may come more than once, so
// `file` must differ in each row: it keeps the results apart on disk and is the key by which
// close-ups find them.
const DemoStep kSteps[] = {
    {"WaterDrops", "waterdrops.png", {{"largestDropSize", "36"}, {"density", "120"}}, nullptr, true},
    {"SurfaceWave", "surfacewave.png", {{"waves", "4"}}, nullptr, true},
    {"Twirl", "twirl.png", {{"angle", "120"}}, nullptr, true},
    {"RankOrderFilter", "rankorderfilter-minimum.png", {{"method", "0"}}, nullptr, true},
    {"RankOrderFilter", "rankorderfilter-maximum.png", {{"method", "1"}}, nullptr, true},
    {"RankOrderFilter", "rankorderfilter-middle.png", {{"method", "2"}}, nullptr, true},
    {"OilPaintFilter", "oilpaintfilter.png", {{"brushSize", "4"}, {"smoothness", "30"}}, &kLeftToRight, true},
    {"OilPaintFilter", "oilpaintfilter-brush1.png", {{"brushSize", "1"}, {"smoothness", "30"}}, nullptr, false},
    {"RedEyeReduction", "redeyereduction.png", {{"threshold", "40"}}, &kRedEyes, true},
};

// Fine-grained effects, enlarged: the same region of the input and of results, by file;
// the gallery shows it after the last of them.
struct DemoCloseUp {
    CropRegion region;
    std::vector<const char*> files;
    const char* label;
};

// The last name in `files` decides where a close-up comes, so it has to be the file of a step. If
// that step was left out, the close-up is too.
const DemoCloseUp kCloseUps[] = {
    {kHillRegion,
     {kInputFile, "rankorderfilter-minimum.png", "rankorderfilter-maximum.png", "rankorderfilter-middle.png"},
     "the hill and the mouth before, then their minimum, maximum and middle rank, enlarged"},
    {kEyesRegion,
     {kInputFile, "oilpaintfilter-brush1.png"},
     "the eyes before and after OilPaintFilter --brushSize 1 --smoothness 30, enlarged"},
    {kEyesRegion, {kInputFile, "redeyereduction.png"}, "the eyes before and after RedEyeReduction, enlarged"},
};

// `step` points into kSteps and `method` to the host's registration, which has to stay in place
// until the page is written, since indexHtml reads its declaration then.
struct Outcome {
    const DemoStep* step;
    const standin::Registration* method;
    std::string file;
    Image image;
};

// Gives the parameters as shell options: the WaterDrops row becomes "--largestDropSize 36
// --density 120". The mask's file name comes last, unless the caller turns it off, as tileLabel
// does to show the note instead.
std::string parameterText(const DemoStep& step, bool withMask = true) {
    std::string text;
    for (const auto& [name, value] : step.values) text += (text.empty() ? "--" : " --") + name + " " + value;
    if (withMask && step.mask) text += std::string(" --mask ") + step.mask->file;
    return text;
}

// Works character by character, so the & of an entity just added is not escaped again. The quote
// is replaced too because figure puts the result inside an attribute.
std::string escapeHtml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The file name is escaped here but the caption goes in as it is, so callers pass plain words or
// text already escaped.
std::string figure(const std::string& file, const std::string& caption) {
    return "<figure><img src=\"" + escapeHtml(file) + "\" alt=\"" + caption + "\"><figcaption>" + caption +
           "</figcaption></figure>\n";
}

std::string indexHtml(const std::vector<Outcome>& outcomes) {
    std::string html =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>plugfx demo</title>\n"
        "<style>\nbody { font-family: sans-serif; background: #222226; color: #eee; margin: 2em; }\n"
        "code { color: #fc6; }\nimg { display: block; max-width: 100%; }\n"
        "figure { display: inline-block; margin: 0 1em 1em 0; }\n</style>\n</head>\n<body>\n"
        "<h1>plugfx demo</h1>\n<p>Each filter plug-in run on the built-in test picture through the stand-in "
        "REALbasic host, with the parameters shown.</p>\n<p><img src=\"gallery.png\" alt=\"all results\"></p>\n";
    for (const Outcome& outcome : outcomes) {
        const DemoStep& step = *outcome.step;
        const std::string parameters = parameterText(step);
        // The shell line names its files without a folder, so it applies inside the demo's folder.
        html += "<h2>" + escapeHtml(step.method) + "</h2>\n<p><code>" +
                escapeHtml(standin::describe(outcome.method->declaration)) + "</code></p>\n<p>Parameters: <code>" +
                escapeHtml(parameters) + "</code><br>From the shell: <code>plugfx " + escapeHtml(step.method) + " " +
                kInputFile + " " + escapeHtml(outcome.file) + " " + escapeHtml(parameters) + "</code></p>\n";
        html += figure(kInputFile, "before");
        html += figure(outcome.file, "after");
        if (step.mask) html += figure(step.mask->file, "mask");
    }
    return html + "</body>\n</html>\n";
}

// Falls back to the source when no outcome has the name, which is how kInputFile is resolved. The
// reference points into the arguments and is valid no longer than they are.
const Image& imageOf(const std::string& file, const Image& source, const std::vector<Outcome>& outcomes) {
    for (const Outcome& outcome : outcomes) {
        if (outcome.file == file) return outcome.image;
    }
    return source;
}

// The RedEyeReduction row gives "RedEyeReduction --threshold 40, masked over the eyes".
std::string tileLabel(const DemoStep& step) {
    std::string label = std::string(step.method) + " " + parameterText(step, false);
    if (step.mask) label += std::string(", ") + step.mask->note;
    return label;
}

// The input, the results and the close-ups, each close-up after the last result it shows.
Image gallery(const Image& source, const std::vector<Outcome>& outcomes) {
    std::vector<Image> closeUps;
    // The tiles keep pointers to the elements of closeUps, so the vector must not reallocate while
    // it grows. Room for one of each is enough: the result files have different names, so a
    // close-up is matched once at most.
    closeUps.reserve(std::size(kCloseUps));
    std::vector<Tile> tiles{{&source, "input: the built-in test picture"}};
    for (const Outcome& outcome : outcomes) {
        if (outcome.step->ownTile) tiles.push_back({&outcome.image, tileLabel(*outcome.step)});
        for (const DemoCloseUp& closeUp : kCloseUps) {
            if (closeUp.files.back() != outcome.file) continue;
            std::vector<const Image*> pictures;
            for (const char* file : closeUp.files) pictures.push_back(&imageOf(file, source, outcomes));
            closeUps.push_back(enlargedCrops(pictures, closeUp.region));
            tiles.push_back({&closeUps.back(), closeUp.label});
        }
    }
    // With all methods registered there are twelve tiles, the input, eight results and three
    // close-ups, so four columns give three full rows.
    return contactSheet(tiles, 4);
}

void writeText(const fs::path& path, const std::string& text) {
    writeFileAtomically(path.string(), std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int runDemo(const std::string& directory, bool quiet) {
    const fs::path folder(directory);
    // An existing folder is accepted; one that cannot be made throws here, before a filter has
    // run.
    fs::create_directories(folder);
    const Image source = demoPicture();
    writeImage((folder / kInputFile).string(), source);

    std::vector<Outcome> outcomes;
    int status = 0;
    for (const DemoStep& step : kSteps) {
        // A missing method costs its own steps and the exit status, not the rest of the demo.
        const standin::Registration* method = standin::Host::instance().findMethod(step.method);
        if (!method) {
            std::fprintf(stderr, "plugfx: %s is not registered; the demo leaves it out\n", step.method);
            status = 1;
            continue;
        }
        std::map<std::string, Image> pictures;
        if (step.mask) {
            pictures["mask"] = step.mask->make();
            writeImage((folder / step.mask->file).string(), pictures["mask"]);
        }
        // Declared before settings because the callback holds a reference to it: the bar has to
        // live until callMethod has returned.
        ProgressBar bar(step.method, !quiet && stderrIsTerminal());
        CallSettings settings;
        settings.onProgress = [&bar](int32_t value, int32_t total) { bar.update(value, total); };
        const BoundParameters parameters = bindParameters(method->declaration, step.values);
        Outcome outcome{&step, method, step.file, callMethod(*method, parameters, source, pictures, settings).image};
        writeImage((folder / outcome.file).string(), outcome.image);
        outcomes.push_back(std::move(outcome));
    }

    const fs::path galleryFile = folder / "gallery.png";
    const fs::path pageFile = folder / "index.html";
    // The gallery takes pointers to the images in `outcomes`, so it is built after the last
    // push_back, which could have moved them.
    writeImage(galleryFile.string(), gallery(source, outcomes));
    writeText(pageFile, indexHtml(outcomes));
    std::printf("wrote %s and %s\n", galleryFile.string().c_str(), pageFile.string().c_str());
    return status;
}

}  // namespace plugfx
