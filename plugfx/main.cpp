// plugfx: a command-line host that runs the filter plug-ins' methods on image files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugfx/batch.h"
#include "plugfx/command_line.h"
#include "plugfx/demo.h"
#include "plugfx/filter_call.h"
#include "plugfx/image_file.h"
#include "plugfx/method_help.h"
#include "plugfx/plugins.h"
#include "plugfx/progress_display.h"
#include "plugfx/version.h"
#include "standin_host/declaration.h"

namespace {

using namespace plugfx;

// printHelp prints this and then the loaded methods. The defaults and ranges in it are plain text,
// so they must be changed together with WriteOptions, kDefaultMaximumPixels and the parse
// functions below.
const char* const kUsage =
    "plugfx: runs the image-filter plug-ins' methods on image files, through a stand-in\n"
    "REALbasic host that loads them as REALbasic does.\n"
    "\n"
    "usage:\n"
    "  plugfx METHOD INPUT OUTPUT [--NAME VALUE ...] [options]\n"
    "  plugfx METHOD --out-dir DIR [--NAME VALUE ...] [options] FILE...\n"
    "                                  one method, one set of parameters, many files\n"
    "  plugfx METHOD --help            the method's parameters, accepted values and an example\n"
    "  plugfx list [--plugins DIR]     the plug-ins, their minimum host versions and declarations\n"
    "  plugfx demo [--out DIR]         every filter on a built-in picture, a gallery and a web page\n"
    "  plugfx --version                the tool's version\n"
    "\n"
    "INPUT is a PNG, JPEG, WebP, TIFF, BMP or TGA file, told by its content; OUTPUT is\n"
    "written as PNG, JPEG, WebP, TIFF or BMP by its extension or --format. \"-\" as INPUT\n"
    "reads standard input, as OUTPUT writes standard output (--format needed). A photo's\n"
    "EXIF orientation is applied; its ICC profile and EXIF go to outputs that hold them\n"
    "(TIFF: the EXIF tags libtiff knows). The Windows build reads and writes PNG, JPEG\n"
    "and BMP (and reads TGA) without their metadata, but turns a JPEG upright by its EXIF.\n"
    "A method's parameters are given as --NAME VALUE, named and typed as in its\n"
    "declaration; its other pictures (--mask) as files of the input's size.\n"
    "\n"
    "options:\n"
    "  --depth 24|32              the input picture's depth (default: 32 for an input with\n"
    "                             alpha or a method that needs 32 bits, otherwise 24)\n"
    "  --storage section|packed   how the host keeps the pictures (default: section)\n"
    "  --plugins DIR              the plug-ins folder (default: the build's, beside the tool)\n"
    "  --progress-log FILE        writes each OnProgress call as \"value total\", one a line\n"
    "  --max-megapixels N         refuses an input or mask of more than N million pixels\n"
    "                             (default 100), told from its header before it is decoded\n"
    "  --format png|jpeg|webp|tiff|bmp  the output's format (default: by its extension)\n"
    "  --quality N                JPEG and WebP quality, 1 to 100 (default 92)\n"
    "  --png-compression N        PNG's (and TIFF's) zlib level, 0 (none) to 9 (smallest,\n"
    "                             slowest); default 2, fast and near the smallest for photos\n"
    "                             (the Windows build takes levels below 5 as 5)\n"
    "  --quiet                    no progress bar (it is drawn only when stderr is a terminal)\n"
    "\n"
    "batches (--out-dir):\n"
    "  --out-dir DIR              writes each output into DIR (made if missing) under the\n"
    "                             input's file name; an input of a format plugfx does not\n"
    "                             write gets .png in place of its extension, and --format\n"
    "                             gives every output that format's extension. Two inputs that\n"
    "                             would write one output, or an output that would replace an\n"
    "                             input or the mask, are refused before anything starts.\n"
    "  --files-from LIST          adds the files listed in LIST, one a line (- reads the\n"
    "                             list from standard input)\n"
    "  --jobs N                   files at once (by default the cores). The largest files\n"
    "                             start first.\n"
    "                             Each file runs in a plugfx process of its own, so a crash\n"
    "                             costs only its file, and its filter gets FILTERS_THREADS =\n"
    "                             cores / files at once threads (at least 1; the last files,\n"
    "                             once fewer are left, share all the cores) unless\n"
    "                             FILTERS_THREADS is set.\n"
    "                             On Windows at most 64 files run at once.\n"
    "  A batch draws one progress line on a terminal (none with --quiet), names each file\n"
    "  that fails with its reason and goes on with the others.\n"
    "\n"
    "A 32-bit picture carries the input's alpha in its fourth byte, and the output keeps it;\n"
    "an input without alpha gives an output without alpha. 16-bit and grey inputs are made\n"
    "8-bit colour, as a note on stderr says.\n"
    "Exit status: 0 done; 1 an input, the method or the output failed (in a batch: for at\n"
    "least one file); 2 a wrong command line.\n";

// Compares the exact text, so "024" or "24 " is refused. Like the other parse functions it throws
// UsageError, which main turns into exit status 2.
uint32_t parseDepth(const std::string& text) {
    if (text == "24") return 24;
    if (text == "32") return 32;
    throw UsageError("--depth: \"" + text + "\" is not 24 or 32");
}

standin::Storage parseStorage(const std::string& text) {
    if (text == "section") return standin::Storage::Section;
    if (text == "packed") return standin::Storage::Packed;
    throw UsageError("--storage: \"" + text + "\" is not section or packed");
}

// Takes fractions: "0.5" gives 500000 pixels. Rounding up keeps a tiny positive number from
// becoming a limit of 0, and the upper bound of 1e9 megapixels, 1e15 pixels, fits well within 64
// bits.
uint64_t parseMaximumPixels(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double megapixels = std::strtod(text.c_str(), &end);
    // An empty text needs its own test because strtod leaves the end pointer at its closing zero,
    // as after a full number. Writing !(megapixels > 0) instead of megapixels <= 0 also refuses
    // NaN.
    if (text.empty() || *end || errno || !(megapixels > 0) || megapixels > 1e9) {
        throw UsageError("--max-megapixels: \"" + text + "\" is not a number of megapixels above 0 and at most 1e9");
    }
    return static_cast<uint64_t>(std::ceil(megapixels * 1e6));
}

// Both bounds are allowed values. The whole text must be used up, so "92.5" fails at its ".5";
// errno catches numbers too large for a long, and the int bounds make the final cast lossless.
int parseWholeNumber(const std::string& option, const std::string& text, int lowest, int highest) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < lowest || value > highest) {
        throw UsageError("--" + option + ": \"" + text + "\" is not a whole number from " + std::to_string(lowest) +
                         " to " + std::to_string(highest));
    }
    return static_cast<int>(value);
}

// Must list the same options that takeWriteOptions takes. One that is missing here would be taken
// from the command line without reaching a batch's workers.
const char* const kWriteOptionNames[] = {"format", "quality", "png-compression"};

// Looks an option up without taking it, so takeWriteOptions can still do so afterwards. If the
// name occurs more than once, the first value is returned.
std::optional<std::string> givenValue(const CommandLine& line, const std::string& name) {
    for (const auto& [option, value] : line.options) {
        if (option == name) return value;
    }
    return std::nullopt;
}

// The write options as given, for the workers of a batch.
std::vector<std::string> writeOptionWords(const CommandLine& line) {
    std::vector<std::string> words;
    for (const auto& [option, value] : line.options) {
        for (const char* name : kWriteOptionNames) {
            // Builds one word per option, so a quality of 80 becomes "--quality=80". The text is
            // passed on as typed; takeWriteOptions checks it.
            if (option == name) words.push_back("--" + option + "=" + value);
        }
    }
    return words;
}

// Options that are not given keep the defaults of WriteOptions. A missing format stays empty,
// which leaves the choice to the output name's extension.
WriteOptions takeWriteOptions(CommandLine& line) {
    WriteOptions options;
    if (const auto name = line.take("format")) {
        // An unknown name and a format this build cannot write both come back empty, so they share
        // one message that lists what is possible.
        options.format = writableFormatNamed(*name);
        if (!options.format) {
            throw UsageError("--format: \"" + *name + "\" is not a format plugfx writes: " + writableFormatNames());
        }
    }
    if (const auto quality = line.take("quality")) options.quality = parseWholeNumber("quality", *quality, 1, 100);
    if (const auto level = line.take("png-compression")) {
        options.pngCompression = parseWholeNumber("png-compression", *level, 0, 9);
    }
    return options;
}

// Writes a call with value 5 and total 100 as the line "5 100". A filter that reported nothing
// gives an empty log, not an error.
std::vector<uint8_t> progressLogText(const std::vector<std::pair<int32_t, int32_t>>& calls) {
    std::string text;
    for (const auto& [value, total] : calls) text += std::to_string(value) + " " + std::to_string(total) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The usage text goes out before the plug-ins are loaded, so help still works without them: a load
// that fails with a runtime_error becomes a line in the output, and the exit status stays 0.
int printHelp(CommandLine& line) {
    const std::string directory = line.take("plugins").value_or(defaultPluginDirectory());
    std::fputs(kUsage, stdout);
    try {
        loadPlugins(directory);
    } catch (const std::runtime_error& error) {
        std::printf("\nmethods: none, %s\n", error.what());
        return 0;
    }
    std::printf("\nmethods (plugfx METHOD --help tells more):\n");
    for (const standin::Registration& method : standin::Host::instance().registrations()) {
        std::printf("  %s\n", standin::describe(method.declaration).c_str());
    }
    return 0;
}

// Refuses extra words and options instead of ignoring them, so a mistyped command ends with status
// 2.
int printVersion(const CommandLine& line) {
    if (!line.positional.empty() || !line.options.empty()) throw UsageError("--version takes no arguments");
    std::printf("plugfx %s\n", kVersion);
    return 0;
}

// Takes --plugins first; what is then left among the options is unknown to this command and is
// refused.
int listCommand(CommandLine& line) {
    const std::string directory = line.take("plugins").value_or(defaultPluginDirectory());
    line.expectNoOptions("list");
    if (!line.positional.empty()) throw UsageError("list takes no arguments");
    listPlugins(directory);
    return 0;
}

// Checks the whole command line before loading plug-ins, so a mistake ends the run before any work
// is done. Without --out the results go to plugfx-demo, relative to the current folder.
int demoCommand(CommandLine& line) {
    const std::string directory = line.take("plugins").value_or(defaultPluginDirectory());
    const std::string out = line.take("out").value_or("plugfx-demo");
    line.expectNoOptions("demo");
    if (!line.positional.empty()) throw UsageError("demo takes no arguments");
    loadPlugins(directory);
    return runDemo(out, line.quiet);
}

// Allows 1 to 1024, so 0 cannot be used to ask for the default; leaving --jobs out does that, as
// batchCommand then does not touch the request's own value.
unsigned parseJobs(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long jobs = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || jobs < 1 || jobs > 1024) {
        throw UsageError("--jobs: \"" + text + "\" is not a whole number from 1 to 1024");
    }
    return static_cast<unsigned>(jobs);
}

// `settings` are the tool's options for every file's run; the method's parameters are
// still in the command line.
int batchCommand(const standin::Registration& method, const std::string& outDir, CommandLine& line,
                 std::vector<std::string> settings, const std::optional<std::string>& outputFormat) {
    const std::string& name = method.declaration.name;
    // These two belong to the batch and are taken before bindParameters, which reads whatever
    // options are left as the method's parameters.
    const auto list = line.take("files-from");
    const auto jobs = line.take("jobs");
    // Binding happens once here, ahead of any worker. Of the result only the picture files are
    // used below; the workers get the parameters as text and bind them again.
    const BoundParameters parameters = bindParameters(method.declaration, line.options);
    BatchRequest request;
    request.method = name;
    request.outDir = outDir;
    if (jobs) request.jobs = parseJobs(*jobs);
    request.showProgress = !line.quiet && stderrIsTerminal();
    request.options = std::move(settings);
    // The method's parameters follow the tool's settings in the same "--NAME=VALUE" form, so each
    // worker gets the complete set of options.
    for (const auto& [option, value] : line.options) request.options.push_back("--" + option + "=" + value);

    std::vector<std::string> inputs = line.positional;
    if (list) {
        const std::vector<std::string> listed = readFileList(*list);
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    // Tested after the list is added, so a list without entries and no files on the command line
    // ends here too.
    if (inputs.empty()) {
        throw UsageError("usage: plugfx " + name + " --out-dir DIR [--NAME VALUE ...] FILE... or --files-from LIST");
    }
    // Covers names from the list as well as from the command line. It does not affect
    // "--files-from -", where the dash is the option's value and not an input.
    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
        throw UsageError("a batch reads files; - is not one");
    }
    // Picture parameters such as a mask are inputs too; planOutputs gets their names so that no
    // output is planned over one of them.
    std::vector<std::string> pictureFiles;
    for (const auto& [parameter, file] : parameters.pictureFiles) pictureFiles.push_back(file);
    request.files = planOutputs(inputs, outDir, pictureFiles, outputFormat);
    return runBatch(request);
}

// Runs in three stages: take and check the tool's own options, load the plug-ins and find the
// method, then either print its help, hand over to batchCommand or process one file. What remains
// in the options after the first stage belongs to the method or to a batch.
int methodCommand(const std::string& name, CommandLine& line) {
    const std::string directory = line.take("plugins").value_or(defaultPluginDirectory());
    const auto depth = line.take("depth");
    const auto storage = line.take("storage");
    const auto progressLog = line.take("progress-log");
    const auto limit = line.take("max-megapixels");
    const auto outDir = line.take("out-dir");
    // Values are parsed before the plug-ins load, so a wrong one is reported at once, even when
    // --help is also given. Options left out keep the defaults of CallSettings.
    CallSettings settings;
    if (depth) settings.depth = parseDepth(*depth);
    if (storage) settings.storage = parseStorage(*storage);
    uint64_t maximumPixels = kDefaultMaximumPixels;
    if (limit) maximumPixels = parseMaximumPixels(*limit);
    // Both lines that read the write options must come before takeWriteOptions, which takes them
    // out of the command line.
    const std::vector<std::string> writeSettings = writeOptionWords(line);
    const std::optional<std::string> formatName = givenValue(line, "format");
    const WriteOptions writeOptions = takeWriteOptions(line);

    // Methods are known only once their plug-ins have registered them, so the lookup has to follow
    // the load.
    loadPlugins(directory);
    const standin::Registration& method = findRegisteredMethod(name);
    if (line.help) {
        printMethodHelp(stdout, method);
        return 0;
    }
    if (outDir) {
        if (progressLog) throw UsageError("--progress-log is for a single file, not a batch");
        // The folder is passed on even when it is the default, so the workers load from the same
        // place as this process. The other settings are added only if given, as their original
        // text, which has already been parsed above.
        std::vector<std::string> batchSettings{"--plugins=" + directory};
        if (depth) batchSettings.push_back("--depth=" + *depth);
        if (storage) batchSettings.push_back("--storage=" + *storage);
        if (limit) batchSettings.push_back("--max-megapixels=" + *limit);
        batchSettings.insert(batchSettings.end(), writeSettings.begin(), writeSettings.end());
        return batchCommand(method, *outDir, line, std::move(batchSettings), formatName);
    }
    // Without --out-dir these would otherwise stay among the options and be taken for parameters
    // of the method.
    for (const char* batchOption : {"files-from", "jobs"}) {
        if (line.take(batchOption)) throw UsageError(std::string("--") + batchOption + " is for batches (--out-dir)");
    }
    if (line.positional.size() != 2) {
        throw UsageError("usage: plugfx " + name + " INPUT OUTPUT [--NAME VALUE ...] (plugfx " + name +
                         " --help tells more)");
    }
    const BoundParameters parameters = bindParameters(method.declaration, line.options);
    const std::string& input = line.positional[0];
    const std::string& output = line.positional[1];
    // Standard output has no extension to tell the format by. This check and the next come before
    // any picture is read, so a bad output name does not cost a whole filter run.
    if (output == kStandardStream && !writeOptions.format) {
        throw UsageError("-: standard output needs --format " + writableFormatNames());
    }
    if (output != kStandardStream && !writeOptions.format && !writableFormatOf(output)) {
        throw UsageError(output + ": the output's name must end in " + writableExtensions() +
                         ", or --format names one");
    }

    ProgressBar bar(name, !line.quiet && stderrIsTerminal());
    // Holds the bar by reference, so the bar is declared first and outlives it. The same report
    // serves reading, filtering and writing, with phase naming the current step.
    const ProgressReport show = [&bar](int32_t value, int32_t total) { bar.update(value, total); };
    bar.phase("reading");
    Image source = readImage(input, maximumPixels, show);
    if (const std::string note = conversionNote(input, source); !note.empty()) bar.note(note);
    std::map<std::string, Image> pictures;
    for (const auto& [parameter, file] : parameters.pictureFiles) {
        // Stores the picture under its parameter's name, which is how callMethod receives it. The
        // pixel limit applies to each of these files separately, not to their sum.
        Image& picture = pictures[parameter] = readImage(file, maximumPixels, show);
        if (const std::string note = conversionNote(file, picture); !note.empty()) bar.note(note);
    }

    bar.phase("filtering");
    settings.onProgress = show;
    // The source is moved into the call, so it must not be used after this line; the output is
    // written from the result alone.
    const CallResult result = callMethod(method, parameters, std::move(source), pictures, settings);
    // The extra pictures have done their work, and freeing them here lowers the memory in use
    // while the output is encoded.
    pictures.clear();
    // The output is replaced last, so that a run that fails leaves it as it was.
    if (progressLog) writeFileAtomically(*progressLog, progressLogText(result.progress));
    bar.phase("writing");
    writeImage(output, result.image, writeOptions, show);
    return 0;
}

// Takes the arguments without the program's name. The first word is the command and the rest is
// parsed before the command is chosen, so options cannot come before it. Any word that is not a
// built-in command is taken as a method's name, which means a method called "list" or "demo" could
// not be reached.
int run(const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError("no command; plugfx --help tells the commands");
    CommandLine line = parseCommandLine(std::vector<std::string>(words.begin() + 1, words.end()));
    const std::string& command = words[0];
    if (command == "--help" || command == "-h" || command == "help") return printHelp(line);
    if (command == "--version") return printVersion(line);
    if (command == "list") return listCommand(line);
    if (command == "demo") return demoCommand(line);
    return methodCommand(command, line);
}

}  // namespace

// Every command reports failure by exception or by the status it returns, and this is where
// exceptions become a message on stderr and an exit status: 2 for a wrong command line, 1 for the
// rest. Handlers are tried in order, so the special cases must stand before std::exception, which
// would also catch bad_alloc and lose its advice about --max-megapixels.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "plugfx: %s\n", error.what());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr,
                     "plugfx: not enough memory for pictures this large (a lower --max-megapixels "
                     "refuses such inputs before reading them)\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plugfx: %s\n", error.what());
        return 1;
    }
}
