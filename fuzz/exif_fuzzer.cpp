// Reads the fuzzer's bytes as the directories of an EXIF block (or of a TIFF file, which
// has the same structure), makes a block of what it read and reads that again: it must
// give back the same entries. The first byte chooses the byte order; the header, which
// points to the first directory right after it, is made here, so that every input
// reaches the directories. The bytes are also read as a JPEG file's segments, after its
// start marker, for the EXIF block among them. However its entries point into the bytes,
// what is read of their values is never more than the bytes themselves.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugfx/exif_block.h"

namespace {

bool sameEntries(const std::vector<plugfx::ExifEntry>& a, const std::vector<plugfx::ExifEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].tag != b[i].tag || a[i].type != b[i].type || a[i].count != b[i].count || a[i].value != b[i].value)
            return false;
    }
    return true;
}

// The entries of a directory as a block made of them holds them: in the order of their tags.
std::vector<plugfx::ExifEntry> sortedByTag(std::vector<plugfx::ExifEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const plugfx::ExifEntry& a, const plugfx::ExifEntry& b) { return a.tag < b.tag; });
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool littleEndian = data[0] & 1;
    std::vector<uint8_t> bytes = littleEndian ? std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}
                                              : std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8};
    bytes.insert(bytes.end(), data + 1, data + size);
    const plugfx::ExifDirectories read = plugfx::readExifDirectories(bytes);
    const plugfx::ExifDirectories again = plugfx::readExifDirectories(plugfx::exifBlock(read));
    for (const auto member :
         {&plugfx::ExifDirectories::image, &plugfx::ExifDirectories::exif, &plugfx::ExifDirectories::gps}) {
        if (!sameEntries(sortedByTag(read.*member), again.*member)) std::abort();
    }
    size_t valueBytes = 0;
    for (const auto* entries : {&read.image, &read.exif, &read.gps}) {
        for (const plugfx::ExifEntry& entry : *entries) {
            valueBytes += entry.value.size();
            for (uint32_t i = 0; i < entry.count && entry.type != plugfx::kExifAscii; ++i) (void)entry.number(i);
            (void)entry.text();
        }
    }
    if (valueBytes > bytes.size()) std::abort();
    std::vector<uint8_t> jpeg{0xFF, 0xD8};
    jpeg.insert(jpeg.end(), data + 1, data + size);
    (void)plugfx::readExifDirectories(plugfx::jpegExifBlock(jpeg));
    return 0;
}
