// plugfx run as a child process, as a user runs it: each filter on PNG and JPEG files,
// pixels and alpha through the host pictures, photos' orientation and metadata, standard
// input and output, the progress log, help, list, the demo, and every kind of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugfx/version.h"
#include "standin_host/plugin_loader.h"
#include "tests/support/child_process.h"
#include "tests/support/image_files.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The two sides differ, so a picture that comes back with width and height exchanged is noticed.
// The sizes are also written out by hand in expected texts: "48x36" and 0.001728 megapixels in
// kErrors, and the rows 0, 20 and 36 in the progress log. Whoever changes these constants must
// change those texts too.
constexpr int kWidth = 48;
constexpr int kHeight = 36;

// The Windows build of plugfx reads and writes its files with stb: no WebP, TIFF or metadata.
#ifdef _WIN32
constexpr bool kImageLibraries = false;
#else
// Both builds define the constant, so the code for WebP, TIFF and metadata is compiled everywhere
// and the choice is made at run time, by an early skip or a plain condition.
constexpr bool kImageLibraries = true;
#endif
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test's body, before any work. In a helper it would end only the helper, and the test would go
// on.
#define SKIP_WITHOUT_IMAGE_LIBRARIES() \
    if (!kImageLibraries) GTEST_SKIP() << "the Windows build has stb's codecs only"

// The program is taken from a folder "bin" beside the folder that standin::executableDirectory()
// names, so plugfx has to be built into that place before these tests run.
std::string plugfxProgram() {
#ifdef _WIN32
    const char* const name = "plugfx.exe";
#else
    const char* const name = "plugfx";
#endif
    return (fs::path(standin::executableDirectory()).parent_path() / "bin" / name).string();
}

// Gradients in every channel and an alpha that varies across the picture.
FileImage colourful(int width, int height, int channels) {
    FileImage image{width, height, channels, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red and green grow with the column and the row, blue wraps around at 256, and alpha
            // runs from 60 to at most 249. It is therefore never 0 or 255, and a method that
            // cleared the alpha or made it opaque would be caught at every pixel. At x = 10, y = 5
            // alpha is 60 + 15 = 75.
            const uint8_t rgba[4] = {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                                     static_cast<uint8_t>((x * 7 + y * 13) % 256),
                                     static_cast<uint8_t>(60 + (x + y) % 190)};
            // The first `channels` bytes of the four are taken: 3 gives RGB without the alpha, 4
            // gives RGBA. More than 4 would read past the array.
            image.pixels.insert(image.pixels.end(), rgba, rgba + channels);
        }
    }
    return image;
}

// The number of channels follows from the length of the colour, so {0, 0, 0} makes a black RGB
// picture and a fourth value would add an alpha.
FileImage uniform(int width, int height, std::vector<uint8_t> colour) {
    FileImage image{width, height, static_cast<int>(colour.size()), {}};
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

// A file that is missing or empty gives "" and no error, so two missing files compare as equal.
// Tests that compare contents therefore check the exit codes first. Binary mode keeps line ends as
// they are on Windows.
std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string formatOf(const std::string& path) {
    // The format is told from the first bytes, not from the name, which is how a PNG written under
    // the name named.bmp is recognised. A file shorter than four bytes gives a shorter string and,
    // unless its bytes match, ends as "unknown".
    const std::string bytes = readBytes(path).substr(0, 4);
    if (bytes == "\x89PNG") return "png";
    if (bytes.compare(0, 2, "BM") == 0) return "bmp";
    if (bytes.compare(0, 2, "\xFF\xD8") == 0) return "jpg";
    return "unknown";
}

// The tests take an all-white result as one into which the method wrote no pixel. Alpha is not
// looked at, and the picture must have at least three channels because three bytes are read at
// each position.
bool allWhite(const FileImage& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (p[0] != 255 || p[1] != 255 || p[2] != 255) return false;
        }
    }
    return true;
}

// ---- photo files: metadata and their making

// An ICC profile as small as libpng accepts: a display profile's header for RGB and no tags.
std::string minimalIccProfile() {
    // An ICC header has 128 bytes and is followed by a four-byte number of tags, left at zero
    // here: 132 bytes in all, which is the 0x84 written into the size field.
    std::string profile(132, '\0');
    // As many bytes are replaced as are put in, so the profile keeps its 132 bytes and the offsets
    // of later fields hold.
    auto put = [&](size_t at, const std::string& bytes) { profile.replace(at, bytes.size(), bytes); };
    // Strings with zero bytes are built with an explicit length, since a plain literal would end
    // at its first zero. The numbers in the profile are big-endian, unlike those in the TIFF
    // blocks below.
    put(0, std::string("\0\0\0\x84", 4));                            // size
    put(8, std::string("\x02\x10\0\0", 4));                          // version 2.1
    put(12, "mntrRGB XYZ ");                                         // class, colours, PCS
    put(36, "acsp");                                                 // signature
    put(68, std::string("\0\0\xF6\xD6\0\x01\0\0\0\0\xD3\x2D", 12));  // D50
    put(80, "plgx");                                                 // creator
    return profile;
}

// Both texts are later looked for as plain bytes in the output files. With their closing zero they
// take 19 and 20 bytes, more than the four that fit in a directory entry, so they also exercise
// values stored after the directory.
constexpr char kCameraName[] = "plugfx test camera";
constexpr char kTakenAt[] = "2026:12:24 01:02:03";

// Only the low 16 bits are kept, the lower byte first: 0x8769 becomes 69 87. le32 relies on this
// cut when it passes its whole value for the lower half.
std::string le16(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string le32(uint32_t v) {
    return le16(v) + le16(v >> 16);
}

// An entry of a little-endian TIFF directory: a value of up to four bytes lies in the
// entry, a longer one after the directory.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    // The count is in units of the type, not in bytes: three 16-bit numbers have count 3 and a
    // value of six bytes. tiffDirectory doesn't compare the two, which lets a test write a count
    // that contradicts the value.
    uint32_t count;
    std::string value;
};

TiffEntry shortEntry(uint16_t tag, uint16_t value) {
    // Type 3 is TIFF's 16-bit number. Its two bytes are padded to the four of the entry's value
    // field by tiffDirectory.
    return {tag, 3, 1, le16(value)};
}

TiffEntry longEntry(uint16_t tag, uint32_t value) {
    // Type 4 is TIFF's 32-bit number, also used for positions in the file. It always fills the
    // value field exactly, so a directory has the same size whatever the number is; the builders
    // below depend on that.
    return {tag, 4, 1, le32(value)};
}

TiffEntry textEntry(uint16_t tag, const std::string& text) {
    // Type 2 is text, whose closing zero byte belongs to the value and is counted: the 18
    // characters of the camera's name give a count of 19.
    return {tag, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'};
}

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;

// The directory placed at `at`, with the entries in the order given, and their longer values after it.
std::string tiffDirectory(uint32_t at, const std::vector<TiffEntry>& entries) {
    // The entries are not sorted here. TIFF wants them in ascending order of their tags, so
    // callers have to pass them that way, except where a broken file is intended.
    std::string directory = le16(static_cast<uint32_t>(entries.size()));
    std::string values;
    // Two bytes of entry count, twelve for each entry and four for the position of the next
    // directory come before the values. With three entries at 8 the values begin at 8 + 2 + 36 + 4
    // = 50. Positions count from the start of the TIFF header, so `at` must be the place where the
    // caller really puts the directory.
    const auto valuesAt = static_cast<uint32_t>(at + 2 + entries.size() * 12 + 4);
    for (const TiffEntry& entry : entries) {
        directory += le16(entry.tag) + le16(entry.type) + le32(entry.count);
        if (entry.value.size() <= 4) {
            directory += entry.value + std::string(4 - entry.value.size(), '\0');
        } else {
            // The entry holds the position of its value: the start of the value area plus what
            // earlier entries have already put there. The value must be appended after this is
            // computed, or the position would point behind it.
            directory += le32(valuesAt + static_cast<uint32_t>(values.size()));
            values += entry.value;
        }
    }
    // A next-directory position of zero ends the chain, so readers look for no second image.
    return directory + le32(0) + values;
}

// A little-endian EXIF block: the camera's description and the orientation in its image
// directory, the time the photo was taken in its EXIF directory.
std::string exifBlock(uint16_t orientation) {
    // The image directory is built twice. Its size doesn't depend on the pointer's value, so a
    // first build with 0 measures it and a second one holds the true position.
    const auto imageDirectory = [&](uint32_t exifAt) {
        return tiffDirectory(8, {textEntry(0x010E, kCameraName), shortEntry(kOrientationTag, orientation),
                                 longEntry(kExifDirectoryTag, exifAt)});
    };
    // The directory takes 2 + 3 * 12 + 4 bytes and the 19 of the camera's name, 61 in all, so the
    // EXIF directory begins at 8 + 61 = 69.
    const auto exifAt = static_cast<uint32_t>(8 + imageDirectory(0).size());
    // "II" marks little-endian numbers, 42 is TIFF's fixed number, and 8 is the position of the
    // first directory, right behind this eight-byte header.
    return "II" + le16(42) + le32(8) + imageDirectory(exifAt) +
           tiffDirectory(exifAt, {textEntry(kDateTimeOriginalTag, kTakenAt)});
}

// The orientation entry of a little-endian EXIF block, as it lies in its bytes.
std::string orientationEntry(uint16_t orientation) {
    // These are the tag 0x0112, type 3, count 1 and the two bytes of the value; the entry's
    // padding is left out. The pattern matches little-endian EXIF only, so its absence means
    // something only where the block is known to be little-endian. The explicit length keeps the
    // zero bytes.
    return std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8) + static_cast<char>(orientation) + '\0';
}

std::string jpegSegment(uint8_t marker, const std::string& data) {
    // A segment's length is big-endian and counts its own two bytes but not the marker: 146 bytes
    // of data give 148. Data may have at most 65533 bytes, as a larger length would be cut to 16
    // bits.
    const size_t length = data.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} +
           data;
}

// A JPEG file of the image with an EXIF block and an ICC profile after its start marker.
void writePhoto(const std::string& path, const FileImage& image, const std::string& exif, const std::string& icc) {
    // The picture is encoded first without metadata and the file then rewritten with the segments
    // spliced in, so the test support's encoder needs to know nothing of EXIF or ICC.
    writeJpeg(path, image);
    const std::string bytes = readBytes(path);
    // Each segment starts with the identifier readers look for: "Exif" and two zeros, or
    // "ICC_PROFILE", a zero and the bytes 1 and 1, meaning the first of one part.
    const std::string segments = jpegSegment(0xE1, std::string("Exif\0\0", 6) + exif) +
                                 jpegSegment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + icc);
    // The first two bytes are the start marker, which must stay in front. The stream is a
    // temporary, so the file is closed and complete when the statement ends.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, 2) + segments + bytes.substr(2);
}

// What a TIFF of writeTiff16 holds besides its pixels.
struct TiffTags {
    uint16_t orientation = 0;          // its own orientation tag, none for 0
    std::vector<TiffEntry> exif;       // an EXIF directory after the pixels, where there are entries
    std::optional<uint32_t> exifAt{};  // where the EXIF pointer points, when not to that directory
};

// A little-endian, uncompressed TIFF of 16 bits a channel (which libtiff's general reader
// takes) holding the RGB image as stored, with the tags.
void writeTiff16(const std::string& path, const FileImage& image, const TiffTags& tags) {
    // A pointer entry is written when there are EXIF entries or when a position is forced. With
    // only the position set, the pointer leads wherever the test wants and no EXIF directory is
    // written.
    const bool withExif = !tags.exif.empty() || tags.exifAt;
    // Each 8-bit value becomes two bytes: 48 * 36 pixels of three channels give 10368. The
    // directory always declares three samples a pixel, so the image must be RGB.
    const auto dataSize = static_cast<uint32_t>(image.pixels.size() * 2);
    // As in exifBlock, the directory is built once with zeros for its size and once with the true
    // positions. Which entries it has depends on the tags alone, so both builds are equally long.
    const auto imageDirectory = [&](uint32_t dataAt, uint32_t exifAt) {
        std::vector<TiffEntry> entries{shortEntry(256, static_cast<uint16_t>(image.width)),
                                       shortEntry(257, static_cast<uint16_t>(image.height)),
                                       {258, 3, 3, le16(16) + le16(16) + le16(16)},
                                       shortEntry(259, 1),
                                       shortEntry(262, 2),
                                       longEntry(273, dataAt)};
        // The orientation tag is 274, between 273 and 277, so it is added at this point to keep
        // the tags ascending. The EXIF pointer has the highest number and comes last.
        if (tags.orientation) entries.push_back(shortEntry(kOrientationTag, tags.orientation));
        entries.insert(entries.end(), {shortEntry(277, 3), shortEntry(278, static_cast<uint16_t>(image.height)),
                                       longEntry(279, dataSize)});
        if (withExif) entries.push_back(longEntry(kExifDirectoryTag, exifAt));
        return tiffDirectory(8, entries);
    };
    // With an orientation and an EXIF pointer there are eleven entries, and the three bit depths
    // need six bytes behind them: the pixels begin at 8 + 2 + 132 + 4 + 6 = 152. An EXIF directory
    // for a 48x36 picture would then lie at 152 + 10368 = 10520.
    const auto dataAt = static_cast<uint32_t>(8 + imageDirectory(0, 0).size());
    const uint32_t exifDirectoryAt = dataAt + dataSize;
    std::string file = "II" + le16(42) + le32(8) + imageDirectory(dataAt, tags.exifAt.value_or(exifDirectoryAt));
    // Multiplying by 257 repeats the byte in both halves, so 0 to 255 spans 0 to 65535 exactly:
    // 230 becomes 59110, or 0xE6E6. Scaling back to 8 bits gives the first value again.
    for (const uint8_t value : image.pixels) file += le16(value * 257u);
    if (!tags.exif.empty()) file += tiffDirectory(exifDirectoryAt, tags.exif);
    std::ofstream(path, std::ios::binary) << file;
}

// The data of a PNG file's first chunk of the type, or "".
std::string pngChunk(const std::string& file, const std::string& type) {
    // Chunks begin after the eight-byte signature. Each has four bytes of length, four of type,
    // its data and a four-byte checksum, so at least twelve bytes must remain before the header is
    // read.
    for (size_t at = 8; at + 12 <= file.size();) {
        // The length is big-endian. Each char is made unsigned first, because a negative one would
        // spread its sign over the upper bits, and then widened, so that shifting by 24 can't
        // overflow an int.
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(file[at])) << 24 |
                              static_cast<size_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
                              static_cast<size_t>(static_cast<uint8_t>(file[at + 2])) << 8 |
                              static_cast<uint8_t>(file[at + 3]);
        if (file.compare(at + 4, 4, type) == 0) return file.substr(at + 8, length);
        // The length covers the data only; the twelve are the length field, the type and the
        // checksum.
        at += 12 + length;
    }
    return "";
}

// The ICC profile as a file holds it: compressed in PNG's iCCP chunk, as it is elsewhere.
bool holdsProfile(const std::string& file, const std::string& format, const std::string& profile) {
    if (format != "png") return file.find(profile) != std::string::npos;
    // A file without the chunk gives "", in which no zero byte is found, so the answer is false.
    const std::string chunk = pngChunk(file, "iCCP");
    const size_t nameEnd = chunk.find('\0');
    if (nameEnd == std::string::npos) return false;
    // The chunk holds the profile's name, a zero, one byte for the compression method and then the
    // zlib stream, hence the 2 after the name's end.
    const std::vector<uint8_t> decoded = zlibDecoded(chunk.substr(nameEnd + 2));
    return std::string(decoded.begin(), decoded.end()) == profile;
}

// The six methods, with parameters they accept.
struct MethodCase {
    const char* method;
    // The word "mask.png" stands for the black mask in the test's own folder; methodArguments
    // replaces it with the full path.
    std::vector<std::string> parameters;
    bool needs32Bits;  // a 24-bit input is made 32-bit
    bool writesAlpha;  // the method writes the fourth byte itself, so only the corners keep it
};

// The table drives the tests of filtering, help, unknown methods and the demo, so a method added
// here is expected in all of them. The names must be spelled as the plug-ins register them.
const MethodCase kMethods[] = {
    {"WaterDrops", {"--largestDropSize", "12", "--density", "20"}, false, false},
    {"SurfaceWave", {"--waves", "3"}, true, false},
    {"Twirl", {"--angle", "90"}, true, true},
    {"RankOrderFilter", {"--method", "2"}, false, false},
    {"OilPaintFilter", {"--brushSize", "2", "--smoothness", "20"}, false, false},
    {"RedEyeReduction", {"--threshold", "30", "--mask", "mask.png"}, false, false},
};

class Plugfx : public ::testing::Test {
protected:
    void SetUp() override {
        // A random number in the name gives each test its own folder, so tests running side by
        // side don't touch each other's files. The pictures lie in "work"; "scratch" is handed to
        // runProcess, so what is put there never shows up in workFiles().
        base_ = fs::temp_directory_path() / ("plugfx-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(base_ / "work");
        fs::create_directories(base_ / "scratch");
        writePng(work("input.png"), colourful(kWidth, kHeight, 4));
        writeJpeg(work("input.jpg"), colourful(kWidth, kHeight, 3));
        writePng(work("mask.png"), uniform(kWidth, kHeight, {0, 0, 0}));
        writePng(work("small-mask.png"), uniform(10, 10, {0, 0, 0}));
    }
    void TearDown() override {
        // With an error code the removal doesn't throw, so a file that can't be deleted doesn't
        // fail the test.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // An empty name gives the work folder itself with a separator at its end. The error tables use
    // this when they write "@" alone.
    std::string work(const std::string& name) const { return (base_ / "work" / name).string(); }
    // The exit code is only returned, not checked, because many tests expect a failure. A caller
    // that needs success must assert it before it reads the output.
    ProcessResult plugfx(const std::vector<std::string>& arguments, const ProcessStreams& streams = {}) const {
        return runProcess(plugfxProgram(), arguments, (base_ / "scratch").string(), streams);
    }
    // Only the names directly in the folder are gathered, subfolders among them. The set shows a
    // file that was added or removed, not one whose content changed.
    std::set<std::string> workFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(base_ / "work")) names.insert(entry.path().filename().string());
        return names;
    }

    std::vector<std::string> methodArguments(const MethodCase& c, const std::string& input,
                                             const std::string& output) const {
        std::vector<std::string> arguments{c.method, work(input), work(output), "--quiet"};
        for (const std::string& word : c.parameters) arguments.push_back(word == "mask.png" ? work(word) : word);
        return arguments;
    }

    fs::path base_;
};

// ---- the six methods on files

TEST_F(Plugfx, EachMethodFiltersAPngWithAlphaIntoA32BitPngThatKeepsTheAlpha) {
    const FileImage input = readImageFile(work("input.png"));
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.method);
        const std::string output = std::string(c.method) + ".png";
        const ProcessResult run = plugfx(methodArguments(c, "input.png", output));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The run is made with --quiet, so any text on stderr counts as a fault here.
        EXPECT_EQ(run.err, "");
        const FileImage result = readImageFile(work(output));
        EXPECT_EQ(formatOf(work(output)), "png");
        EXPECT_EQ(result.width, kWidth);
        EXPECT_EQ(result.height, kHeight);
        // The channel count is asserted before the loop reads a fourth byte from each pixel.
        ASSERT_EQ(result.channels, 4);
        EXPECT_FALSE(allWhite(result)) << "the method wrote no pixel";
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool corner = (x == 0 || x == kWidth - 1) && (y == 0 || y == kHeight - 1);
                // For Twirl four pixels are compared, one in each corner; for the other methods
                // all 1728 are.
                if (c.writesAlpha && !corner) continue;
                ASSERT_EQ(result.pixel(x, y)[3], input.pixel(x, y)[3]) << "alpha at " << x << "," << y;
            }
        }
    }
}

// An opaque input comes out opaque, also from the methods that work on 32-bit pictures.
TEST_F(Plugfx, EachMethodFiltersAJpegIntoEachOutputFormatWithoutAlpha) {
    const char* const extensions[] = {".bmp", ".png", ".jpg"};
    int index = 0;
    for (const MethodCase& c : kMethods) {
        // The formats take turns over the methods, so six methods cover each format twice:
        // WaterDrops and RankOrderFilter write BMP, SurfaceWave and OilPaintFilter PNG, Twirl and
        // RedEyeReduction JPEG.
        const std::string extension = extensions[index++ % 3];
        SCOPED_TRACE(std::string(c.method) + extension);
        const std::string output = std::string(c.method) + extension;
        const ProcessResult run = plugfx(methodArguments(c, "input.jpg", output));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const FileImage result = readImageFile(work(output));
        EXPECT_EQ(formatOf(work(output)), extension.substr(1));
        EXPECT_EQ(result.width, kWidth);
        EXPECT_EQ(result.height, kHeight);
        EXPECT_EQ(result.channels, 3);
        EXPECT_FALSE(allWhite(result));
    }
}

// ---- pixels through the host pictures

TEST_F(Plugfx, ColoursReachTheMethodAsBlueGreenRedBytes) {
    // Pure red counts as red-eye and loses its red; were red and blue swapped it would
    // be seen as blue and kept.
    FileImage input{kWidth, kHeight, 3, {}};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The left 24 columns are pure red and the others grey at 100, so one run shows both that
        // red is found and that a colour without an excess of red stays as it is.
        const bool red = i % kWidth < kWidth / 2;
        const uint8_t other = red ? 0 : 100;
        const uint8_t rgb[3] = {static_cast<uint8_t>(red ? 255 : 100), other, other};
        input.pixels.insert(input.pixels.end(), rgb, rgb + 3);
    }
    writePng(work("red.png"), input);
    const ProcessResult run =
        plugfx({"RedEyeReduction", work("red.png"), work("out.png"), "--threshold", "0", "--mask", work("mask.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const FileImage result = readImageFile(work("out.png"));
    ASSERT_EQ(result.channels, 3);
    EXPECT_EQ(std::vector<uint8_t>(result.pixel(0, 5), result.pixel(0, 5) + 3), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(result.pixel(kWidth - 1, 5), result.pixel(kWidth - 1, 5) + 3),
              (std::vector<uint8_t>{100, 100, 100}));
}

TEST_F(Plugfx, TwirlByNoAngleGivesBackTheFileAsItWas) {
    // Square, so that the ellipse is a circle and every position maps onto itself exactly:
    // rows and columns, channels and alpha all come back where they were.
    const FileImage input = colourful(32, 32, 4);
    writePng(work("square.png"), input);
    const ProcessResult run = plugfx({"Twirl", work("square.png"), work("out.png"), "--angle", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readImageFile(work("out.png")).pixels, input.pixels);
}

TEST_F(Plugfx, PackedAndSectionPicturesGiveTheSameFile) {
    FileImage mask = colourful(kWidth, kHeight, 3);
    writePng(work("grey-mask.png"), mask);
    for (const char* storage : {"section", "packed"}) {
        const ProcessResult run = plugfx({"Twirl", work("input.png"), work(std::string(storage) + ".png"), "--angle",
                                          "200", "--mask", work("grey-mask.png"), "--storage", storage});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    // Whole files are compared, so not only the pixels but also the encoded bytes must not depend
    // on how the host stores its pictures.
    EXPECT_EQ(readBytes(work("section.png")), readBytes(work("packed.png")));
}

TEST_F(Plugfx, ProgressLogHasEveryCallOfTheRun) {
    const ProcessResult run =
        plugfx({"Twirl", work("input.png"), work("out.png"), "--angle", "45", "--progress-log", work("progress.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each line holds the rows done and the total. A report comes every 20 rows, at 0 and 20 for
    // 36 rows, and a last one gives 36 of 36.
    EXPECT_EQ(readBytes(work("progress.txt")), "0 36\n20 36\n36 36\n");
}

TEST_F(Plugfx, SuccessfulRunReplacesAnExistingOutput) {
    writePng(work("out.png"), uniform(5, 5, {1, 2, 3}));
    ASSERT_EQ(plugfx({"Twirl", work("input.png"), work("out.png"), "--angle", "45"}).exitCode, 0);
    EXPECT_EQ(readImageFile(work("out.png")).width, kWidth);
    EXPECT_EQ(workFiles().count("out.png"), 1u);
}

// ---- photos: orientation, metadata, depth; standard streams; encoder settings

// Stored 48 wide with its top half red. Orientation 6 turns it a quarter clockwise, so
// the upright picture is 36 wide and red on its right.
FileImage sidewaysPortrait() {
    FileImage stored{kWidth, kHeight, 3, {}};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // i / kWidth is the row, so rows 0 to 17 are red (230, 20, 20) and rows 18 to 35 blue (20,
        // 20, 230).
        const bool top = i / kWidth < kHeight / 2;
        stored.pixels.insert(stored.pixels.end(),
                             {static_cast<uint8_t>(top ? 230 : 20), 20, static_cast<uint8_t>(top ? 20 : 230)});
    }
    return stored;
}

void expectUprightPortrait(const std::string& path) {
    const FileImage upright = readImageFile(path);
    // An ASSERT in a helper leaves only the helper, after marking the test as failed. It has to
    // come before the loop, which would read outside a picture that was not turned.
    ASSERT_EQ(upright.width, kHeight);
    ASSERT_EQ(upright.height, kWidth);
    // The samples are taken at columns 33 and 2, well away from the seam at column 18 where
    // filtering and JPEG mix the colours. The limit of 200 leaves 30 below the stored 230 for
    // coding losses.
    for (const int y : {2, kWidth / 2, kWidth - 3}) {
        EXPECT_GT(upright.pixel(kHeight - 3, y)[0], 200) << "right side at row " << y;
        EXPECT_GT(upright.pixel(2, y)[2], 200) << "left side at row " << y;
    }
}

TEST_F(Plugfx, PortraitPhotoStoredSidewaysComesOutUpright) {
    // A JPEG says how it is stored in its EXIF; a TIFF in its own tag or in its EXIF
    // directory, and where the two differ its own tag counts, as image tools take it.
    const FileImage stored = sidewaysPortrait();
    writePhoto(work("portrait.jpg"), stored, exifBlock(6), minimalIccProfile());
    std::vector<std::string> files{"portrait.jpg"};
    if (kImageLibraries) {
        writeTiff16(work("own-tag.tif"), stored, {6, {}, std::nullopt});
        writeTiff16(work("exif-tag.tif"), stored, {0, {shortEntry(kOrientationTag, 6)}, std::nullopt});
        // The picture's own tag says 6 and its EXIF 3, a half turn that would leave it 48 wide.
        // Taking the wrong one therefore fails the check of the size.
        writeTiff16(work("both-tags.tif"), stored, {6, {shortEntry(kOrientationTag, 3)}, std::nullopt});
        files.insert(files.end(), {"own-tag.tif", "exif-tag.tif", "both-tags.tif"});
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const ProcessResult run =
            plugfx({"RankOrderFilter", work(file), work("upright.png"), "--method", "2", "--quiet"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectUprightPortrait(work("upright.png"));
        // Read again, the upright picture stays as it is.
        ASSERT_EQ(plugfx({"Twirl", work("upright.png"), work("again.png"), "--angle", "0"}).exitCode, 0);
        expectUprightPortrait(work("again.png"));
    }
}

TEST_F(Plugfx, TiffWithABrokenExifDirectoryIsReadWithWhatCanBeRead) {
    SKIP_WITHOUT_IMAGE_LIBRARIES();
    const FileImage stored = sidewaysPortrait();
    // This lies 16 below 2 to the power of 32, so adding a value's length of 40 in 32 bits would
    // wrap around to 24 and look like a position inside the file.
    const uint32_t huge = 0xFFFFFFF0;
    // In the last case 0x20000000 values of type 5, eight bytes each, make exactly 2 to the power
    // of 32 bytes, which wraps to 0 in 32 bits. Its le32 values have four bytes, so tiffDirectory
    // puts them where a reader expects a position. That case has no tag of its own: the picture is
    // upright only if the orientation entry behind the bad ones is still read.
    const struct {
        const char* what;
        TiffTags tags;
    } cases[] = {
        {"a pointer past the end", {6, {}, huge}},
        // The pixels begin after the header, the image directory's eleven entries and the
        // bits of each sample; the first pixel's bytes, read as a number of entries, run
        // far past the end.
        {"a pointer into the pixels", {6, {}, 8 + 2 + 11 * 12 + 4 + 6}},
        {"a pointer to the image directory", {6, {}, 8}},
        {"values past the end, of unknown types and too long for any file",
         {0,
          {{kDateTimeOriginalTag, 2, 40, le32(huge)},
           {0x829A, 5, 0x20000000, le32(16)},
           {0x9004, 99, 1, "abcd"},
           shortEntry(kOrientationTag, 6)},
          std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeTiff16(work("broken.tif"), stored, c.tags);
        // Three output formats are written because metadata that was read badly could also fail a
        // writer. Only the PNG's pixels are then checked.
        for (const char* output : {"out.png", "out.tiff", "out.jpg"}) {
            const ProcessResult run = plugfx({"Twirl", work("broken.tif"), work(output), "--angle", "0", "--quiet"});
            ASSERT_EQ(run.exitCode, 0) << output << ": " << run.err;
        }
        expectUprightPortrait(work("out.png"));
    }
}

TEST_F(Plugfx, IccProfileAndExifGoToEveryFormatThatHoldsThem) {
    SKIP_WITHOUT_IMAGE_LIBRARIES();
    const std::string profile = minimalIccProfile();
    writePhoto(work("photo.jpg"), colourful(kWidth, kHeight, 3), exifBlock(6), profile);
    for (const char* format : {"jpg", "png", "webp", "tiff"}) {
        SCOPED_TRACE(format);
        const std::string name = work(std::string("out.") + format);
        const ProcessResult run = plugfx({"Twirl", work("photo.jpg"), name, "--angle", "30"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string file = readBytes(name);
        EXPECT_TRUE(holdsProfile(file, format, profile));
        // The texts can be searched for directly, as the EXIF block lies uncompressed in the file,
        // while a PNG's profile needs holdsProfile to unpack it.
        EXPECT_NE(file.find(kCameraName), std::string::npos);
        EXPECT_NE(file.find(kTakenAt), std::string::npos);
        // The pixels are upright now, and the orientation says so.
        EXPECT_NE(file.find(orientationEntry(1)), std::string::npos);
        // If the old entry stayed beside upright pixels, the next program to read the file would
        // turn the picture a second time.
        EXPECT_EQ(file.find(orientationEntry(6)), std::string::npos);
    }
}

TEST_F(Plugfx, ExifGoesFromJpegToTiffAndBack) {
    SKIP_WITHOUT_IMAGE_LIBRARIES();
    writePhoto(work("photo.jpg"), sidewaysPortrait(), exifBlock(6), minimalIccProfile());
    ASSERT_EQ(plugfx({"Twirl", work("photo.jpg"), work("photo.tiff"), "--angle", "0"}).exitCode, 0);
    for (const char* output : {"back.jpg", "back.png"}) {
        const ProcessResult back = plugfx({"Twirl", work("photo.tiff"), work(output), "--angle", "0"});
        ASSERT_EQ(back.exitCode, 0) << back.err;
    }
    const std::string file = readBytes(work("back.jpg"));
    // The ten bytes are the segment's identifier followed directly by a little-endian TIFF header.
    // This also makes sure that orientationEntry, a little-endian pattern, is a fair test below.
    // The two texts are looked for from here on, so they must come after the header.
    const size_t exif = file.find(std::string("Exif\0\0II*\0", 10));
    ASSERT_NE(exif, std::string::npos);
    EXPECT_NE(file.find(kCameraName, exif), std::string::npos);
    EXPECT_NE(file.find(kTakenAt, exif), std::string::npos);
    EXPECT_EQ(file.find(orientationEntry(6)), std::string::npos);
    // Turned upright once, on the first reading, and the pixels whole beside the EXIF.
    ASSERT_EQ(plugfx({"Twirl", work("photo.jpg"), work("direct.png"), "--angle", "0"}).exitCode, 0);
    // The TIFF is already 36 wide. If it still carried orientation 6, the second reading would
    // turn it again and the size check would fail.
    expectUprightPortrait(work("back.png"));
    EXPECT_EQ(readImageFile(work("back.png")).pixels, readImageFile(work("direct.png")).pixels);
}

TEST_F(Plugfx, WebpAndTiffFilesGoThroughEachWayWithTheirAlpha) {
    SKIP_WITHOUT_IMAGE_LIBRARIES();
    // Twirl by no angle on a square picture gives each pixel back: TIFF gives the picture
    // back whole; WebP, lossy in its colours, keeps the alpha whole.
    const FileImage input = colourful(32, 32, 4);
    writePng(work("square.png"), input);
    for (const char* format : {"tiff", "webp"}) {
        SCOPED_TRACE(format);
        const std::string middle = work(std::string("square.") + format);
        ASSERT_EQ(plugfx({"Twirl", work("square.png"), middle, "--angle", "0"}).exitCode, 0);
        const ProcessResult back = plugfx({"Twirl", middle, work("back.png"), "--angle", "0"});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        const FileImage result = readImageFile(work("back.png"));
        ASSERT_EQ(result.channels, 4);
        // The sizes must be equal before the loop uses one index for both pictures.
        ASSERT_EQ(result.pixels.size(), input.pixels.size());
        for (size_t i = 0; i < input.pixels.size(); ++i) {
            // In RGBA data the alpha bytes are those at 3, 7, 11 and so on; for WebP the others
            // are passed over.
            if (std::string(format) == "webp" && i % 4 != 3) continue;
            ASSERT_EQ(result.pixels[i], input.pixels[i]) << "byte " << i;
        }
    }
}

TEST_F(Plugfx, StandardInputAndOutputCarryOnePicture) {
    const ProcessResult file = plugfx({"Twirl", work("input.png"), work("out.png"), "--angle", "45"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const ProcessResult streamed =
        plugfx({"Twirl", "-", "-", "--angle", "45", "--format", "png"}, {work("input.png"), true});
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    // Standard output must carry the picture and nothing else: a single stray byte, or a message
    // printed there, would break the equality.
    EXPECT_EQ(streamed.out, readBytes(work("out.png")));
    const ProcessResult named =
        plugfx({"Twirl", "-", work("named.bmp"), "--angle", "45", "--format", "png"}, {work("input.png"), true});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(formatOf(work("named.bmp")), "png") << "--format outranks the extension";
}

TEST_F(Plugfx, DeepAndGreyInputsAreMadeEightBitColourWithANote) {
    const FileImage colour = colourful(kWidth, kHeight, 3);
    writePng16(work("deep.png"), colour);
    FileImage grey{kWidth, kHeight, 1, {}};
    for (int i = 0; i < kWidth * kHeight; ++i) grey.pixels.push_back(static_cast<uint8_t>(i % 251));
    writePng(work("grey.png"), grey);
    const struct {
        const char* file;
        const char* note;
    } cases[] = {
        {"deep.png", "deep.png: its 16 bits a channel are rounded to 8\n"},
        {"grey.png", "grey.png: its grey is made colour\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult run = plugfx({"Twirl", work(c.file), work("out.png"), "--angle", "0"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the note. The same form is used for messages further down.
        EXPECT_EQ(run.err.rfind("plugfx: note: the filters work on 8-bit colour: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(readImageFile(work("out.png")).channels, 3);
    }
    // Rounded to 8 bits, the 16-bit picture is the 8-bit one.
    ASSERT_EQ(plugfx({"Twirl", work("deep.png"), work("deep-out.png"), "--angle", "0", "--quiet"}).exitCode, 0);
    writePng(work("colour.png"), colour);
    ASSERT_EQ(plugfx({"Twirl", work("colour.png"), work("colour-out.png"), "--angle", "0"}).exitCode, 0);
    EXPECT_EQ(readImageFile(work("deep-out.png")).pixels, readImageFile(work("colour-out.png")).pixels);
}

TEST_F(Plugfx, QualityAndPngCompressionSetTheEncoders) {
    const struct {
        const char* output;
        const char* option;
        // "Small" and "large" speak of the file, not of the value: quality 10 gives the smaller
        // JPEG, but compression 9 the smaller PNG.
        const char* small;
        const char* large;
    } cases[] = {
        {"out.jpg", "--quality", "10", "100"},
        {"out.png", "--png-compression", "9", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // stb's PNG writer, in the Windows build, takes every level below 5 as 5.
        if (!kImageLibraries && std::string(c.option) == "--png-compression") continue;
        std::vector<size_t> sizes;
        for (const char* value : {c.small, c.large}) {
            const ProcessResult run =
                plugfx({"Twirl", work("input.jpg"), work(c.output), "--angle", "90", c.option, value});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            sizes.push_back(readBytes(work(c.output)).size());
        }
        // The sizes were pushed in the order of the loop, the expected smaller one first.
        EXPECT_LT(sizes[0], sizes[1]);
    }
}

// The fast levels compress bands of rows on threads of their own: however many, the file
// holds the same pixels as libpng's own compression gives.
TEST_F(Plugfx, EveryPngCompressionLevelGivesTheSamePixels) {
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        writePng(work("tall.png"), colourful(61, 517, channels));
        std::vector<FileImage> results;
        // Level 9 must stay first: its picture is results.front(), with which each later level is
        // compared. In its own round it is compared with itself.
        for (const char* level : {"9", "0", "1", "3"}) {
            SCOPED_TRACE(level);
            const ProcessResult run = plugfx(
                {"RankOrderFilter", work("tall.png"), work("out.png"), "--method", "1", "--png-compression", level});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            results.push_back(readImageFile(work("out.png")));
            EXPECT_EQ(results.back().channels, channels);
            EXPECT_EQ(results.back().pixels, results.front().pixels);
        }
    }
}

// ---- bad input

struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;  // "@name" is the file of that name in the work folder
    // The cases use 2 where the command line itself is wrong, including values outside a method's
    // range, and 1 where the command was understood but a file, a plug-in or the filter's run
    // failed.
    int exitCode;
    const char* message;  // part of the one line on stderr
};

// A word that starts with "@" is replaced by a path in the work folder. Files that SetUp doesn't
// write are made at the start of the test that runs the table, so a case needing another file must
// have it made there. 2147483648 is one more than the largest signed 32-bit integer, and 48 * 36
// pixels are 1728, or 0.001728 megapixels.
const ErrorCase kErrors[] = {
    {"unknown method", {"Blur", "@input.png", "@out.png"}, 2, "unknown method \"Blur\"; the plug-ins offer: "},
    {"unknown parameter",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--radius", "3"},
     2,
     "Twirl has no parameter --radius; its parameters: --angle, --mask"},
    {"the source given as a parameter",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--src", "@input.png"},
     2,
     "Twirl has no parameter --src"},
    {"parameter without value", {"Twirl", "@input.png", "@out.png", "--angle"}, 2, "--angle needs a value"},
    {"parameter missing", {"Twirl", "@input.png", "@out.png"}, 2, "Twirl needs --angle (Double)"},
    {"parameter given twice",
     {"Twirl", "@input.png", "@out.png", "--angle", "1", "--angle", "2"},
     2,
     "--angle is given twice"},
    {"malformed Double",
     {"Twirl", "@input.png", "@out.png", "--angle", "ninety"},
     2,
     "--angle: \"ninety\" is not a Double"},
    {"infinite Double", {"Twirl", "@input.png", "@out.png", "--angle", "inf"}, 2, "--angle: \"inf\" is not a Double"},
    {"fractional Integer",
     {"RankOrderFilter", "@input.png", "@out.png", "--method", "1.5"},
     2,
     "--method: \"1.5\" is not an Integer"},
    {"Integer beyond 32 bits",
     {"RankOrderFilter", "@input.png", "@out.png", "--method", "2147483648"},
     2,
     "--method: \"2147483648\" is not an Integer"},
    {"bad depth",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--depth", "16"},
     2,
     "--depth: \"16\" is not 24 or 32"},
    {"bad storage",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--storage", "heap"},
     2,
     "--storage: \"heap\" is not section or packed"},
    {"output of an unknown kind",
     {"Twirl", "@input.png", "@out.gif", "--angle", "9"},
     2,
     "the output's name must end in .png, .jpeg, .jpg, "},
    {"standard output without a format",
     {"Twirl", "@input.png", "-", "--angle", "9"},
     2,
     "-: standard output needs --format png, jpeg"},
    {"unknown format",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--format", "gif"},
     2,
     "--format: \"gif\" is not a format plugfx writes: png, jpeg"},
    {"quality 0",
     {"Twirl", "@input.png", "@out.jpg", "--angle", "9", "--quality", "0"},
     2,
     "--quality: \"0\" is not a whole number from 1 to 100"},
    {"quality above 100",
     {"Twirl", "@input.png", "@out.jpg", "--angle", "9", "--quality", "101"},
     2,
     "--quality: \"101\" is not a whole number from 1 to 100"},
    {"fractional quality",
     {"Twirl", "@input.png", "@out.jpg", "--angle", "9", "--quality", "90.5"},
     2,
     "--quality: \"90.5\" is not a whole number"},
    {"PNG compression above 9",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--png-compression", "10"},
     2,
     "--png-compression: \"10\" is not a whole number from 0 to 9"},
    {"PNG compression not a number",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--png-compression", "fast"},
     2,
     "--png-compression: \"fast\" is not a whole number from 0 to 9"},
    {"missing arguments", {"Twirl", "@input.png", "--angle", "9"}, 2, "usage: plugfx Twirl INPUT OUTPUT"},
    {"a batch's option without --out-dir",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--jobs", "2"},
     2,
     "--jobs is for batches (--out-dir)"},
    {"input missing", {"Twirl", "@missing.png", "@out.png", "--angle", "9"}, 1, "missing.png: no such file"},
    {"input not an image", {"Twirl", "@notes.png", "@out.png", "--angle", "9"}, 1, "notes.png: not a PNG, JPEG, "},
    {"input of an unsupported kind",
     {"Twirl", "@picture.gif", "@out.png", "--angle", "9"},
     1,
     "picture.gif: not a PNG, JPEG, "},
    {"mask of another size",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--mask", "@small-mask.png"},
     1,
     "the mask picture is 10x10, the input is 48x36; they must be of one size"},
    {"mask missing",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--mask", "@missing.png"},
     1,
     "missing.png: no such file"},
    {"Double out of range",
     {"SurfaceWave", "@input.png", "@out.png", "--waves", "0"},
     2,
     "--waves: 0 is out of range; SurfaceWave takes above 0 and at most 5965232"},
    {"angle whose turn is not finite",
     {"Twirl", "@input.png", "@out.png", "--angle", "1e308"},
     2,
     "--angle: 1e308 is out of range; Twirl takes any finite number from -5.7e307 to 5.7e307"},
    {"bad pixel limit",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--max-megapixels", "0"},
     2,
     "--max-megapixels: \"0\" is not a number of megapixels above 0"},
    {"input truncated in its header",
     {"Twirl", "@truncated.png", "@out.png", "--angle", "9"},
     1,
     "image that can be read: a truncated or damaged PNG file"},
    {"input over the pixel limit",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--max-megapixels", "0.001"},
     1,
     "input.png: too large: 48x36 is 0.001728 megapixels, more than the limit of 0.001 (--max-megapixels raises it)"},
    {"progress log that cannot be written",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--progress-log", "@absent/progress.txt"},
     1,
     "cannot write "},
    {"nil for a forced 24-bit source",
     {"Twirl", "@input.png", "@out.png", "--angle", "9", "--depth", "24"},
     1,
     "Twirl returned nil; it accepts src: 32 bits per pixel"},
    {"nil without the required mask",
     {"RedEyeReduction", "@input.png", "@out.png", "--threshold", "9"},
     1,
     "RedEyeReduction returned nil; it accepts p: 24 or 32 bits per pixel; threshold: -255 to 255; mask: "},
    {"Integer out of range",
     {"OilPaintFilter", "@input.png", "@out.png", "--brushSize", "6", "--smoothness", "20"},
     2,
     "--brushSize: 6 is out of range; OilPaintFilter takes 1 to 5"},
    {"output folder missing", {"Twirl", "@input.png", "@absent/out.png", "--angle", "9"}, 1, "cannot write "},
    {"no plug-ins", {"Twirl", "@input.png", "@out.png", "--angle", "9", "--plugins", "@"}, 1, "no plug-ins (*"},
};

TEST_F(Plugfx, BadInputGetsOneLineNamingItAndLeavesNoFileBehind) {
    std::ofstream(work("notes.png")) << "not a picture\n";
    std::ofstream(work("picture.gif"), std::ios::binary) << std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13);
    // Twenty bytes hold the signature, the length and type of the first chunk and the picture's
    // width, so the file is a PNG by its signature but ends before its height.
    std::ofstream(work("truncated.png"), std::ios::binary) << readBytes(work("input.png")).substr(0, 20);
    // The names are taken after the extra inputs are written and compared after each case, so the
    // set must hold everything that is meant to be there. A file left by one case would fail the
    // later ones as well.
    const std::set<std::string> before = workFiles();
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        for (const std::string& word : c.arguments) arguments.push_back(word[0] == '@' ? work(word.substr(1)) : word);
        const ProcessResult run = plugfx(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.rfind("plugfx: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(workFiles(), before) << "a file was left behind";
    }
}

TEST_F(Plugfx, UnknownMethodListsTheRegisteredOnes) {
    const ProcessResult run = plugfx({"Blur", work("input.png"), work("out.png")});
    for (const MethodCase& c : kMethods) EXPECT_NE(run.err.find(c.method), std::string::npos) << c.method;
}

TEST_F(Plugfx, FailedRunLeavesAnExistingOutputAsItWas) {
    writePng(work("out.png"), uniform(5, 5, {1, 2, 3}));
    const std::string before = readBytes(work("out.png"));
    // One run fails because SurfaceWave gives nil for a 24-bit picture, the other because the
    // progress log's folder doesn't exist. Both name a valid output, which must keep its old
    // bytes.
    const std::vector<std::vector<std::string>> failures = {
        {"SurfaceWave", work("input.png"), work("out.png"), "--waves", "3", "--depth", "24"},
        {"Twirl", work("input.png"), work("out.png"), "--angle", "9", "--progress-log", work("absent/log.txt")},
    };
    for (const auto& arguments : failures) {
        ASSERT_EQ(plugfx(arguments).exitCode, 1) << arguments[0];
        EXPECT_EQ(readBytes(work("out.png")), before) << arguments[0];
    }
}

// Small files that declare huge pictures are refused from their header, before anything
// is decoded or allocated for their pixels.
TEST_F(Plugfx, PicturesOverThePixelLimitAreRefusedFromTheirHeader) {
    // 23170 * 23170 is 536,848,900 pixels. At four bytes each that is 2,147,395,600, just under 2
    // to the power of 31, so a check for 32-bit overflow alone would let it pass. 11585 is half
    // that side and so a quarter of the pixels, 134,212,225, still over the limit of 100
    // megapixels.
    const struct {
        uint32_t side;
        const char* message;
    } cases[] = {
        {23170, "bomb.png: too large: 23170x23170 is 536.8 megapixels, more than the limit of 100 "},
        {11585, "bomb.png: too large: 11585x11585 is 134.2 megapixels, more than the limit of 100 "},
    };
    for (const auto& c : cases) {
        writeOversizedPng(work("bomb.png"), c.side, 256);
        const ProcessResult run = plugfx({"Twirl", work("bomb.png"), work("out.png"), "--angle", "90"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // 0.002 megapixels are 2000 pixels, enough for the 1728 of the input, while the 0.001 in
    // kErrors is too few.
    const ProcessResult raised =
        plugfx({"Twirl", work("input.png"), work("out.png"), "--angle", "9", "--max-megapixels", "0.002"});
    EXPECT_EQ(raised.exitCode, 0) << raised.err;
}

TEST_F(Plugfx, EveryFiniteDoubleIsReadAsOne) {
    // The values are the smallest double above zero, the negative normal number nearest to zero,
    // the largest angle Twirl accepts and a hexadecimal 0.125. Number readers may report the first
    // as an underflow although it is a finite value.
    for (const char* number : {"4.9e-324", "-2.2250738585072014e-308", "5.7e307", "0x1p-3"}) {
        const ProcessResult run = plugfx({"Twirl", work("input.png"), work("out.png"), "--angle", number});
        EXPECT_EQ(run.exitCode, 0) << number << ": " << run.err;
    }
}

// ---- batches

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    // The map is ordered by name, so comparing two folders doesn't depend on the order in which
    // the system lists them, and covers both names and bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = readBytes(entry.path().string());
    }
    return files;
}

TEST_F(Plugfx, BatchWritesEveryGoodFileAsASingleRunDoesAndNamesTheBrokenOne) {
    // The broken file is second in the command, so the two files after it show that a batch goes
    // on past a failure.
    std::ofstream(work("broken.png")) << "not a picture\n";
    writeTga(work("other.tga"), colourful(kWidth - 5, kHeight + 3, 3));
    const ProcessResult run = plugfx({"Twirl", "--out-dir", work("out"), "--angle", "90", work("input.png"),
                                      work("broken.png"), work("input.jpg"), work("other.tga")});
    EXPECT_EQ(run.exitCode, 1);
    // The formats named in the reason differ between builds.
    EXPECT_EQ(run.err.rfind("plugfx: " + work("broken.png") + " failed: not a PNG, JPEG, ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("image that can be read: not an image file (unknown image type)\nplugfx: 1 of 4 files "
                           "failed\n"),
              std::string::npos)
        << run.err;
    fs::create_directories(base_ / "single");
    std::map<std::string, std::string> singleRuns;
    // The expected names show the rule for outputs: PNG and JPEG inputs keep their extension,
    // while the TGA becomes a PNG.
    for (const auto& [input, output] :
         {std::pair{"input.png", "input.png"}, {"input.jpg", "input.jpg"}, {"other.tga", "other.png"}}) {
        const std::string single = (base_ / "single" / output).string();
        ASSERT_EQ(plugfx({"Twirl", work(input), single, "--angle", "90"}).exitCode, 0) << input;
        singleRuns[output] = readBytes(single);
    }
    // The maps are compared whole, so the folder may hold nothing else, and thus no output for
    // broken.png.
    EXPECT_EQ(folderContents(work("out")), singleRuns);
}

TEST_F(Plugfx, BatchGivesEveryFileTheToolsSettings) {
    const ProcessResult run = plugfx({"Twirl", "--out-dir", work("out"), "--angle", "90", "--depth", "24", "--storage",
                                      "packed", work("input.png"), work("input.jpg")});
    // Twirl gives nil for 24-bit pictures, so a failure of both files shows that --depth reached
    // each of them and not just the first.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(work("input.jpg") + " failed: Twirl returned nil"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 of 2 files failed"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(work("out")));
}

TEST_F(Plugfx, BatchWritesEveryOutputInTheFormatNamed) {
    const ProcessResult run = plugfx({"Twirl", "--out-dir", work("out"), "--angle", "90", "--format", "jpeg",
                                      "--quality", "80", work("input.png"), work("input.jpg")});
    // The extension is the format's name as given, "jpeg". Both inputs then lead to one output
    // name, which is refused as a wrong command line.
    ASSERT_EQ(run.exitCode, 2) << "input.png and input.jpg both become input.jpeg: " << run.err;
    const ProcessResult one = plugfx(
        {"Twirl", "--out-dir", work("out"), "--angle", "90", "--format", "jpeg", "--quality", "80", work("input.png")});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::string single = work("single.jpeg");
    // The single run has no --format and takes it from the extension; its bytes must still equal
    // those of the batch.
    ASSERT_EQ(plugfx({"Twirl", work("input.png"), single, "--angle", "90", "--quality", "80"}).exitCode, 0);
    EXPECT_EQ(readBytes(work("out/input.jpeg")), readBytes(single));
}

TEST_F(Plugfx, BatchReadsItsFilesFromAListOrStandardInput) {
    // The list mixes Windows and Unix line ends and has an empty line in between. Two outputs mean
    // that the carriage return was not taken as part of a name, nor the empty line as a file. It
    // is written in binary mode so that these bytes stay as they are.
    const std::string list = work("input.png") + "\r\n\r\n" + work("input.jpg") + "\n";
    std::ofstream(work("list.txt"), std::ios::binary) << list;
    const ProcessResult fromFile =
        plugfx({"RankOrderFilter", "--method", "1", "--out-dir", work("from-file"), "--files-from", work("list.txt")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const ProcessResult fromInput = plugfx(
        {"RankOrderFilter", "--method", "1", "--out-dir", work("from-input"), "--files-from", "-"}, {work("list.txt")});
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err;
    const auto outputs = folderContents(work("from-file"));
    EXPECT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs.count("input.jpg"), 1u);
    EXPECT_EQ(folderContents(work("from-input")), outputs);

    const ProcessResult missing =
        plugfx({"RankOrderFilter", "--method", "1", "--out-dir", work("out"), "--files-from", work("absent.txt")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("absent.txt: cannot read the list of files"), std::string::npos) << missing.err;
}

TEST_F(Plugfx, BatchGivesTheSameOutputsForAnyNumberOfJobs) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i) {
        // The pictures differ in size, from 48x36 to 76x48, and in format and channels, so outputs
        // mixed up between jobs could not compare as equal.
        const std::string name = "picture-" + std::to_string(i) + (i % 2 ? ".png" : ".jpg");
        (i % 2 ? writePng : writeJpeg)(work(name), colourful(kWidth + 7 * i, kHeight + 3 * i, i % 2 ? 4 : 3));
        inputs.push_back(work(name));
    }
    std::map<std::string, std::string> outputs[2];
    for (const int jobs : {1, 3}) {
        const std::string folder = work("jobs-" + std::to_string(jobs));
        std::vector<std::string> arguments{"OilPaintFilter", "--brushSize", "2",      "--smoothness",      "20",
                                           "--out-dir",      folder,        "--jobs", std::to_string(jobs)};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const ProcessResult run = plugfx(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One job fills the first map and three jobs the second.
        outputs[jobs == 3] = folderContents(folder);
    }
    EXPECT_EQ(outputs[0].size(), inputs.size());
    EXPECT_EQ(outputs[0], outputs[1]);
}

// A batch that would lose or mix up files is a wrong command line, and starts nothing.
TEST_F(Plugfx, BatchThatWouldLoseOrMixUpFilesIsRefusedBeforeItStarts) {
    fs::create_directories(base_ / "work" / "sub");
    writePng(work("sub/input.png"), uniform(kWidth, kHeight, {0, 0, 0}));
    // The words end with --out-dir, so the first argument of each case below has to be the output
    // folder.
    const std::vector<std::string> twirl{"Twirl", "--angle", "9", "--out-dir"};
    // Here "@" alone makes the work folder itself the output folder, so that input.png would be
    // written over itself. "{work}" in a message stands for the folder's path, which is random and
    // known only at run time. INPUT.PNG is never created: the clash is found from the names alone.
    const ErrorCase cases[] = {
        {"two inputs of one name",
         {"@out", "@input.png", "@sub/input.png"},
         2,
         "{work}input.png and {work}sub/input.png would both write "},
        {"one input twice", {"@out", "@input.jpg", "@input.jpg"}, 2, "input.jpg would both write "},
        {"names that differ in case", {"@out", "@input.png", "@sub/INPUT.PNG"}, 2, "INPUT.PNG would both write "},
        {"an output over an input",
         {"@", "@input.png"},
         2,
         "input.png: its output {work}input.png would replace an input; choose another --out-dir"},
        {"an output over the mask", {"@sub", "@input.png", "--mask", "@sub/input.png"}, 2, "would replace an input"},
        {"a progress log", {"@out", "@input.png", "--progress-log", "@log.txt"}, 2, "--progress-log is for a single"},
        {"no files", {"@out"}, 2, "usage: plugfx Twirl --out-dir DIR"},
        {"standard input among the files", {"@out", "@input.png", "-"}, 2, "a batch reads files; - is not one"},
        {"no jobs", {"@out", "@input.png", "--jobs", "0"}, 2, "--jobs: \"0\" is not a whole number from 1"},
        {"an unknown parameter", {"@out", "@input.png", "--radius", "3"}, 2, "Twirl has no parameter --radius"},
    };
    const std::set<std::string> before = workFiles();
    const std::string workFolder = work("");
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = twirl;
        for (const std::string& word : c.arguments) arguments.push_back(word[0] == '@' ? work(word.substr(1)) : word);
        std::string message = c.message;
        // Each pass replaces one "{work}", six characters long, until none is left. A message may
        // name two files, as the first case does.
        for (size_t at; (at = message.find("{work}")) != std::string::npos;) message.replace(at, 6, workFolder);
        const ProcessResult run = plugfx(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(workFiles(), before) << "a file was written";
        // workFiles() sees "sub" only as a name, so a file written into it has to be looked for
        // separately.
        EXPECT_EQ(folderContents(work("sub")).size(), 1u);
    }
}

// ---- help, list and the demo

TEST_F(Plugfx, HelpShowsUsageAndEveryDeclaration) {
    const ProcessResult run = plugfx({"--help"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("plugfx METHOD INPUT OUTPUT"), std::string::npos);
    EXPECT_NE(run.out.find("Twirl(src as Picture, angle as Double, mask as Picture, progress as IProgressHandler) "
                           "as Picture"),
              std::string::npos);
    // The opening bracket makes sure that the declaration is found and not just a mention of the
    // name.
    for (const MethodCase& c : kMethods) EXPECT_NE(run.out.find(std::string(c.method) + "("), std::string::npos);
}

TEST_F(Plugfx, MethodHelpShowsDeclarationParametersRangesAndExample) {
    const struct {
        const char* method;
        std::vector<const char*> parts;
    } cases[] = {
        {"Twirl",
         {"Twirl(src as Picture, angle as Double", "--angle Double", "accepted: any finite number",
          "plugfx Twirl photo.png twirled.png --angle 90"}},
        {"WaterDrops",
         {"largestDropSize as Integer, density as Integer", "--density Integer", "accepted: 1 to 1000",
          "plugfx WaterDrops "}},
        {"RedEyeReduction", {"--threshold Integer", "accepted: -255 to 255", "required picture file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const ProcessResult run = plugfx({c.method, "--help"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const char* part : c.parts) EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
}

TEST_F(Plugfx, VersionIsTheReleasesOneLine) {
    const ProcessResult run = plugfx({"--version"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole output is compared, so any additional line would fail.
    EXPECT_EQ(run.out, std::string("plugfx ") + plugfx::kVersion + "\n");
    EXPECT_EQ(plugfx({"--version", "extra"}).exitCode, 2);
}

TEST_F(Plugfx, RankMethodsThatDoNotFilterAreToldOnStderr) {
    // These lie just below and just above the methods 0 to 2 that filter, with the largest 32-bit
    // integer as the extreme. Such a run succeeds, writes a white picture and says so on stderr;
    // the loop below expects silence for the three real ones.
    for (const char* method : {"-1", "3", "2147483647"}) {
        SCOPED_TRACE(method);
        const ProcessResult run = plugfx({"RankOrderFilter", work("input.png"), work("out.png"), "--method", method});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("with ") + method + " the picture comes back unfiltered"), std::string::npos)
            << run.err;
        EXPECT_TRUE(allWhite(readImageFile(work("out.png"))));
    }
    for (const char* method : {"0", "1", "2"}) {
        EXPECT_EQ(plugfx({"RankOrderFilter", work("input.png"), work("out.png"), "--method", method}).err, "")
            << method;
    }
}

TEST_F(Plugfx, ListShowsEachPluginWithItsMinimumHostVersion) {
    const ProcessResult run = plugfx({"list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* part :
         {"Dropwork (", "Sievework (", "Swirlwork (", "needs host version 5.5", "needs host version 4.0",
          "  SurfaceWave(src as Picture, waves as Double, mask as Picture, progress as "
          "IProgressHandler) as Picture\n"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
}

TEST_F(Plugfx, DemoWritesEveryResultTheGalleryAndThePage) {
    const ProcessResult run = plugfx({"demo", "--out", work("demo"), "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = readBytes(work("demo/index.html"));
    for (const MethodCase& c : kMethods) {
        EXPECT_NE(html.find("<h2>" + std::string(c.method) + "</h2>"), std::string::npos) << c.method;
    }
    // The width is read from the demo's own input, so its size may change without changing this
    // test. Each result and mask must match it, and the gallery must be wider than one picture.
    const int inputWidth = readImageFile(work("demo/input.png")).width;
    for (const char* file :
         {"waterdrops.png", "surfacewave.png", "twirl.png", "rankorderfilter-minimum.png",
          "rankorderfilter-maximum.png", "rankorderfilter-middle.png", "oilpaintfilter.png",
          "oilpaintfilter-brush1.png", "redeyereduction.png", "mask-left-to-right.png", "mask-red-eyes.png"}) {
        EXPECT_EQ(readImageFile(work(std::string("demo/") + file)).width, inputWidth) << file;
        EXPECT_NE(html.find(file), std::string::npos) << file;
    }
    EXPECT_NE(html.find("--mask mask-red-eyes.png"), std::string::npos);
    EXPECT_GT(readImageFile(work("demo/gallery.png")).width, inputWidth);
}

}  // namespace
