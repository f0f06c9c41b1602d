/*
 * Reads the directories of a TIFF structure into entries and writes entries back as a new EXIF
 * block. Reading starts at tiffStructure, which settles the byte order; directoryAt then checks a
 * directory's extent and entryAt each value's, before TiffStructure::number or a copy touches the
 * bytes. Values are turned little-endian on the way in, so ExifEntry and the writer know one byte
 * order. Writing lays out the image directory first with empty pointers, appends the EXIF and GPS
 * directories and then fills the pointers in. jpegExifBlock finds the bytes to read in a JPEG
 * file.
 */
#include "plugfx/exif_block.h"

#include <algorithm>
#include <cstring>

namespace plugfx {

namespace {

// Entries with these tags hold the offset of another directory, not a value. The first two are
// followed and made anew when writing; the third is dropped, as its offset would be wrong in a new
// block.
constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kGpsDirectoryTag = 0x8825;
constexpr uint16_t kInteroperabilityDirectoryTag = 0xA005;
constexpr uint32_t kHeaderSize = 8;

// The bytes of one value of the type, and of each number within it that has a byte
// order of its own (a rational is two 4-byte numbers); zero for a type not known.
struct TypeSize {
    uint32_t value;
    uint32_t number;
};

// The zero for an unknown type is what makes entryAt refuse the entry. It has to do so before its
// byte swap, whose loop would not advance with a step of 0.
TypeSize sizeOf(uint16_t type) {
    switch (type) {
        case kExifByte:
        case kExifAscii:
        case kExifSByte:
        case kExifUndefined: return {1, 1};
        case kExifShort:
        case kExifSShort: return {2, 2};
        case kExifLong:
        case kExifSLong:
        case kExifFloat: return {4, 4};
        case kExifRational:
        case kExifSRational: return {8, 4};
        case kExifDouble: return {8, 8};
        default: return {0, 0};
    }
}

bool pointsToDirectory(uint16_t tag) {
    return tag == kExifDirectoryTag || tag == kGpsDirectoryTag || tag == kInteroperabilityDirectoryTag;
}

// The entry at `at`, its value made little-endian; none when its type is not known, its
// value lies outside the bytes or is longer than `valueBytesLeft`, which it is taken from.
std::optional<ExifEntry> entryAt(const TiffStructure& tiff, uint64_t at, uint64_t& valueBytesLeft) {
    // The caller has checked that the entry's twelve bytes are there: tag, type, count, and four
    // bytes for the value or its offset.
    ExifEntry entry;
    entry.tag = static_cast<uint16_t>(tiff.number(at, 2));
    entry.type = static_cast<uint16_t>(tiff.number(at + 2, 2));
    entry.count = tiff.number(at + 4, 4);
    const TypeSize size = sizeOf(entry.type);
    if (size.value == 0) return std::nullopt;
    // In 64 bits, because a count near the 32-bit limit times 8 would wrap to a small length and
    // pass the checks below.
    const uint64_t length = uint64_t{entry.count} * size.value;
    // A value of up to four bytes lies in the entry itself; for a longer one the field holds its
    // offset. Two shorts, 4 bytes, are read in place, while one rational, 8 bytes, is looked up.
    const uint64_t valueAt = length <= 4 ? at + 8 : tiff.number(at + 8, 4);
    if (!tiff.holds(valueAt, length) || length > valueBytesLeft) return std::nullopt;
    // Charged after both checks, so a refused entry uses up nothing.
    valueBytesLeft -= length;
    const auto first = tiff.bytes.begin() + static_cast<std::ptrdiff_t>(valueAt);
    entry.value.assign(first, first + static_cast<std::ptrdiff_t>(length));
    if (!tiff.littleEndian) {
        // Steps by number, not by value: a rational's two halves are each reversed but keep their
        // order, numerator first. For bytes and text the step is 1, which changes nothing.
        for (size_t i = 0; i < entry.value.size(); i += size.number) {
            std::reverse(entry.value.begin() + static_cast<std::ptrdiff_t>(i),
                         entry.value.begin() + static_cast<std::ptrdiff_t>(i + size.number));
        }
    }
    return entry;
}

// The directory's entries, and the offsets of the EXIF and GPS directories it points to.
struct Directory {
    std::vector<ExifEntry> entries;
    std::optional<uint32_t> exifAt;
    std::optional<uint32_t> gpsAt;
};

// Returns an empty directory when the place does not fit in the bytes. Pointers are noted but not
// followed here, so directories that point to each other cannot cause a loop; the caller decides
// which to read.
Directory readDirectory(const TiffStructure& tiff, uint64_t offset, uint64_t& valueBytesLeft) {
    Directory directory;
    const auto place = directoryAt(tiff, offset);
    if (!place) return directory;
    for (uint32_t i = 0; i < place->entries; ++i) {
        const uint64_t at = place->firstEntry + uint64_t{i} * kExifEntrySize;
        const uint16_t tag = static_cast<uint16_t>(tiff.number(at, 2));
        // The offset is taken unchecked, since directoryAt checks it if the directory is read. If
        // a tag is repeated, the last one counts.
        if (tag == kExifDirectoryTag) directory.exifAt = tiff.number(at + 8, 4);
        if (tag == kGpsDirectoryTag) directory.gpsAt = tiff.number(at + 8, 4);
        if (pointsToDirectory(tag)) continue;
        if (auto entry = entryAt(tiff, at, valueBytesLeft)) directory.entries.push_back(std::move(*entry));
    }
    return directory;
}

// Low byte first, whatever the machine's own order. The block must already reach past `at`;
// nothing is appended.
void put16(std::vector<uint8_t>& block, size_t at, uint32_t value) {
    block[at] = static_cast<uint8_t>(value);
    block[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& block, size_t at, uint32_t value) {
    put16(block, at, value & 0xFFFF);
    put16(block, at + 2, value >> 16);
}

// A 2-byte count, the entries and a 4-byte offset of the next directory: two entries take 2 + 24 +
// 4 = 30 bytes.
size_t directorySize(size_t entries) {
    return 2 + entries * kExifEntrySize + 4;
}

// The entries sorted by tag, with an entry pointing to each directory given an offset
// (none yet) in place of any entry of the same tag.
std::vector<ExifEntry> withPointers(std::vector<ExifEntry> entries, const std::vector<uint16_t>& pointerTags) {
    for (const uint16_t tag : pointerTags) {
        // Removing the old entries leaves one entry of the tag, the one that setPointer will find.
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [tag](const ExifEntry& e) { return e.tag == tag; }),
            entries.end());
        // The four zero bytes keep the offset inside the entry, where setPointer can overwrite it
        // once the directory's place is known.
        entries.push_back({tag, kExifLong, 1, {0, 0, 0, 0}});
    }
    // TIFF wants the entries in ascending order of tag; a stable sort keeps entries of equal tag
    // in the order they came.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
    return entries;
}

// Appends the directory, its longer values after it, and returns its offset.
uint32_t appendDirectory(std::vector<uint8_t>& block, const std::vector<ExifEntry>& entries) {
    const auto offset = static_cast<uint32_t>(block.size());
    // Makes room for the whole directory first, so that the longer values land behind it. The new
    // bytes are zero, which pads short values and leaves the offset of the next directory at 0,
    // meaning none.
    block.resize(block.size() + directorySize(entries.size()));
    put16(block, offset, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExifEntry& entry = entries[i];
        const size_t at = offset + 2 + i * kExifEntrySize;
        put16(block, at, entry.tag);
        put16(block, at + 2, entry.type);
        put32(block, at + 4, entry.count);
        if (entry.value.size() <= 4) {
            std::copy(entry.value.begin(), entry.value.end(), block.begin() + static_cast<std::ptrdiff_t>(at + 8));
            continue;
        }
        // The block's present end is where the value is about to go, so the offset has to be
        // written before the insert.
        put32(block, at + 8, static_cast<uint32_t>(block.size()));
        block.insert(block.end(), entry.value.begin(), entry.value.end());
        // TIFF wants values at even offsets. The header and the directories have even sizes, so
        // padding odd values keeps later values and directories even as well.
        if (block.size() % 2) block.push_back(0);
    }
    return offset;
}

// Points the entry of `tag` in the directory at `offset` to `target`.
void setPointer(std::vector<uint8_t>& block, uint32_t offset, const std::vector<ExifEntry>& entries, uint16_t tag,
                uint32_t target) {
    // `entries` must be the very list that was written at `offset`, in the same order, and contain
    // the tag: the position in the list gives the place in the block.
    const auto entry = std::find_if(entries.begin(), entries.end(), [tag](const ExifEntry& e) { return e.tag == tag; });
    put32(block, offset + 2 + static_cast<size_t>(entry - entries.begin()) * kExifEntrySize + 8, target);
}

}  // namespace

// Collects the bytes from the most significant down, which in little-endian order means from the
// last to the first: 2A 00 is read as 00, then 2A, and gives 42. `size` is at most 4.
uint32_t TiffStructure::number(uint64_t at, size_t size) const {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint32_t byte = bytes[littleEndian ? at + size - 1 - i : at + i];
        value = value << 8 | byte;
    }
    return value;
}

std::optional<TiffStructure> tiffStructure(const std::vector<uint8_t>& bytes) {
    // Eight bytes also cover the offset of the first directory, so callers may read number(4, 4)
    // without a check of their own.
    if (bytes.size() < kHeaderSize) return std::nullopt;
    const bool littleEndian = bytes[0] == 'I' && bytes[1] == 'I';
    if (!littleEndian && !(bytes[0] == 'M' && bytes[1] == 'M')) return std::nullopt;
    // Holds a reference to `bytes` and not a copy, so the vector has to outlive the reader.
    const TiffStructure tiff{bytes, littleEndian};
    // Read in the order just found, so a header whose two letters and number disagree is refused.
    if (tiff.number(2, 2) != 42) return std::nullopt;
    return tiff;
}

// Checks the count before reading it and then the entries it promises. The offset of the next
// directory, after the entries, is not needed and so not required.
std::optional<DirectoryPlace> directoryAt(const TiffStructure& tiff, uint64_t offset) {
    if (!tiff.holds(offset, 2)) return std::nullopt;
    const uint32_t entries = tiff.number(offset, 2);
    if (!tiff.holds(offset + 2, uint64_t{entries} * kExifEntrySize)) return std::nullopt;
    return DirectoryPlace{offset + 2, entries};
}

// `index` has to be below `count`; it is not checked here. The bytes are gathered into one 64-bit
// number, and the type decides how its bits are read.
double ExifEntry::number(uint32_t index) const {
    const TypeSize size = sizeOf(type);
    const size_t at = static_cast<size_t>(index) * size.value;
    uint64_t bits = 0;
    for (size_t i = size.value; i-- > 0;) bits = bits << 8 | value[at + i];
    // In a rational the numerator comes first and so ends up in the low half: 1 and 125 give
    // 0.008. A denominator of zero gives 0 and not a division by zero.
    const auto low = static_cast<uint32_t>(bits);
    const auto high = static_cast<uint32_t>(bits >> 32);
    switch (type) {
        case kExifSByte: return static_cast<int8_t>(low);
        case kExifSShort: return static_cast<int16_t>(low);
        case kExifSLong: return static_cast<int32_t>(low);
        case kExifRational: return high ? static_cast<double>(low) / high : 0;
        case kExifSRational:
            return high ? static_cast<double>(static_cast<int32_t>(low)) / static_cast<int32_t>(high) : 0;
        case kExifFloat: {
            float real;
            std::memcpy(&real, &low, sizeof real);
            return real;
        }
        case kExifDouble: {
            double real;
            std::memcpy(&real, &bits, sizeof real);
            return real;
        }
        default: return low;
    }
}

std::string ExifEntry::text() const {
    // With no zero in the value the whole of it is taken.
    const auto end = std::find(value.begin(), value.end(), 0);
    return std::string(value.begin(), end);
}

// Walks from segment to segment by their lengths, and gives up with an empty result where the
// chain breaks.
std::vector<uint8_t> jpegExifBlock(const std::vector<uint8_t>& jpeg) {
    constexpr uint8_t kApp1 = 0xE1, kStartOfScan = 0xDA, kEndOfImage = 0xD9;
    static constexpr uint8_t kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        // Compressed picture data follows the start of scan and has no segment lengths to walk by.
        if (marker == kStartOfScan || marker == kEndOfImage) break;
        // Big-endian, and it counts its own two bytes but not the marker's: a length of 16 means
        // 14 bytes of data and the next marker 18 bytes on. Less than 2 is therefore invalid.
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const auto data = jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4);
        const size_t dataSize = length - 2;
        // APP1 segments are also used for other data, such as XMP, so the signature decides and
        // the search goes on past those without it. The size has to exceed the signature's, so a
        // block that is found is never empty.
        if (marker == kApp1 && dataSize > sizeof kSignature &&
            std::equal(kSignature, kSignature + sizeof kSignature, data)) {
            return std::vector<uint8_t>(data + sizeof kSignature, data + static_cast<std::ptrdiff_t>(dataSize));
        }
        at += 2 + length;
    }
    return {};
}

ExifDirectories readExifDirectories(const std::vector<uint8_t>& bytes) {
    const auto tiff = tiffStructure(bytes);
    if (!tiff) return {};
    // The values of a sound file lie side by side in it, so together they are no longer
    // than the file. A hostile one may point thousands of entries, or one directory from
    // three places, at the same bytes: what it reads beyond the file's size is dropped.
    uint64_t valueBytesLeft = bytes.size();
    Directory image = readDirectory(*tiff, tiff->number(4, 4), valueBytesLeft);
    ExifDirectories directories;
    directories.image = std::move(image.entries);
    // The image's entries have drawn on the shared allowance first, then EXIF's, then GPS's. Just
    // the entries are kept here: pointers found inside these two directories are not followed.
    if (image.exifAt) directories.exif = readDirectory(*tiff, *image.exifAt, valueBytesLeft).entries;
    if (image.gpsAt) directories.gps = readDirectory(*tiff, *image.gpsAt, valueBytesLeft).entries;
    return directories;
}

std::vector<uint8_t> exifBlock(const ExifDirectories& directories) {
    if (directories.empty()) return {};
    // An empty directory gets no pointer and is not written. The image directory is written even
    // without entries of its own, as it carries the pointers.
    std::vector<uint16_t> pointerTags;
    if (!directories.exif.empty()) pointerTags.push_back(kExifDirectoryTag);
    if (!directories.gps.empty()) pointerTags.push_back(kGpsDirectoryTag);
    const std::vector<ExifEntry> image = withPointers(directories.image, pointerTags);
    // The header: little-endian, 42, and the first directory's offset, 8, which is where the next
    // append puts it.
    std::vector<uint8_t> block{'I', 'I', 42, 0, kHeaderSize, 0, 0, 0};
    const uint32_t imageAt = appendDirectory(block, image);
    for (const auto& [tag, entries] :
         {std::pair{kExifDirectoryTag, &directories.exif}, {kGpsDirectoryTag, &directories.gps}}) {
        if (entries->empty()) continue;
        const uint32_t at = appendDirectory(block, withPointers(*entries, {}));
        // Possible only now that the directory's offset is known. With one short value and one
        // pointer in the image directory, that is 8 + 30 = 38.
        setPointer(block, imageAt, image, tag, at);
    }
    return block;
}

}  // namespace plugfx
