// EXIF as a TIFF structure: the entries of its directories, read with every offset checked
// against the bytes, and a block made from entries. A TIFF file is such a structure too,
// so its descriptive tags and its EXIF and GPS directories are read the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plugfx {

// Reads the numbers of a TIFF structure in its byte order. Callers check that a place
// lies within the bytes (holds) before they read there.
struct TiffStructure {
    const std::vector<uint8_t>& bytes;
    bool littleEndian;

    bool holds(uint64_t at, uint64_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }
    uint32_t number(uint64_t at, size_t size) const;
};

// The reader of bytes that begin with a TIFF header ("II*\0" or "MM\0*"), if they do.
std::optional<TiffStructure> tiffStructure(const std::vector<uint8_t>& bytes);

// Where a directory's entries lie: the first one's offset and their number.
struct DirectoryPlace {
    uint64_t firstEntry;
    uint32_t entries;
};

constexpr size_t kExifEntrySize = 12;

// The directory at `offset`, if the whole of it lies within the bytes.
std::optional<DirectoryPlace> directoryAt(const TiffStructure& tiff, uint64_t offset);

// TIFF's field types, by their numbers in an entry.
enum ExifType : uint16_t {
    kExifByte = 1,
    kExifAscii = 2,
    kExifShort = 3,
    kExifLong = 4,
    kExifRational = 5,
    kExifSByte = 6,
    kExifUndefined = 7,
    kExifSShort = 8,
    kExifSLong = 9,
    kExifSRational = 10,
    kExifFloat = 11,
    kExifDouble = 12,
};

constexpr uint16_t kOrientationTag = 0x0112;

struct ExifEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // `count` values of the type, little-endian

    // The value at `index` as a number: an integer as it is, a rational as its quotient.
    double number(uint32_t index) const;
    // An ASCII value up to its first zero.
    std::string text() const;
};

// The three directories a photo's EXIF holds: the image's own (camera, date, orientation,
// resolution), the EXIF directory (exposure, the time it was taken) and the GPS directory.
struct ExifDirectories {
    std::vector<ExifEntry> image;
    std::vector<ExifEntry> exif;
    std::vector<ExifEntry> gps;

    bool empty() const { return image.empty() && exif.empty() && gps.empty(); }
};

// The entries of the structure's first directory and of the EXIF and GPS directories it
// points to; nothing when the bytes are not a TIFF structure. Entries of an unknown type
// or whose value lies outside the bytes are left out, and so are the pointers to other
// directories, whose offsets mean nothing outside these bytes.
ExifDirectories readExifDirectories(const std::vector<uint8_t>& bytes);

// The EXIF block of a JPEG file: its first APP1 segment's after the "Exif" signature, or
// nothing where the segments before the picture's data hold none.
std::vector<uint8_t> jpegExifBlock(const std::vector<uint8_t>& jpeg);

// A little-endian EXIF block of the directories, each in the order of its tags; empty
// when all three are.
std::vector<uint8_t> exifBlock(const ExifDirectories& directories);

}  // namespace plugfx
