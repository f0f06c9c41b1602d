/*
 * Keeps bitmap sections and global memory blocks in one process-wide table, under handles it
 * numbers itself. A new object is built outside the lock and then moved into the table; later
 * calls look its handle up under the table's mutex, together with the kind they expect, so a
 * global block's handle given to DeleteObject finds nothing. Erasing an entry destroys the object
 * and its memory, so pointers from CreateDIBSection and GlobalLock are valid only until the handle
 * is freed. The mutex guards the table, not the bytes behind those pointers.
 */
#include "win32_services.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "standin_host/address_poisoning.h"

namespace {

enum class ObjectKind { BitmapSection, GlobalBlock };

// A bitmap section's bits start a page of their own, as on Windows, with an inaccessible
// page before and after them: a stray access just outside faults at once, and a host can
// make a section read-only. The rest of the last page is forbidden to the sanitizer.
struct SectionPages {
    unsigned char* mapping = nullptr;
    size_t mappingSize = 0;
    size_t bitsSize = 0;

    unsigned char* bits() const { return mapping + pageSize(); }
    static size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

    // Reserves everything without access, then opens only the middle, which leaves the two outer
    // pages closed. With pages of 4096, 5000 bytes take 8192 for the bits and 16384 in all, and
    // the last 3192 bytes of the middle are forbidden.
    bool map(size_t bytes) {
        const size_t page = pageSize();
        const size_t bitPages = (bytes + page - 1) / page * page;
        void* start = mmap(nullptr, bitPages + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED) return false;
        mapping = static_cast<unsigned char*>(start);
        mappingSize = bitPages + 2 * page;
        bitsSize = bytes;
        mprotect(bits(), bitPages, PROT_READ | PROT_WRITE);
        standin::forbidBytes(bits() + bytes, bitPages - bytes);
        return true;
    }
    ~SectionPages() {
        if (!mapping) return;
        // Lifts exactly the range that map forbade, and does so before unmapping, so no mark stays
        // on addresses that a later mapping may be given.
        standin::allowBytes(bits() + bitsSize, mappingSize - 2 * pageSize() - bitsSize);
        munmap(mapping, mappingSize);
    }
};

struct Object {
    ObjectKind kind;
    std::vector<unsigned char> memory;  // global blocks only
    SectionPages pages;                 // bitmap sections only
    DIBSECTION section;                 // bitmap sections only
    unsigned lockCount;                 // global blocks only
};

struct ObjectTable {
    std::mutex mutex;
    std::map<uintptr_t, std::unique_ptr<Object>> objects;
    uintptr_t lastHandle = 0x1000;
};

// Never destroyed: objects may still be freed by other static destructors at exit.
ObjectTable& table() {
    static ObjectTable* instance = new ObjectTable;
    return *instance;
}

HANDLE addObject(std::unique_ptr<Object> object) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    // The number only grows, so a freed handle is not given out again and a stale one finds no
    // object. The first is 0x1004.
    t.lastHandle += 4;  // handles are multiples of 4, as Windows hands them out
    t.objects[t.lastHandle] = std::move(object);
    return reinterpret_cast<HANDLE>(t.lastHandle);
}

// Only called with the table's mutex held.
Object* findObject(ObjectTable& t, HANDLE handle, ObjectKind kind) {
    auto found = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == t.objects.end() || found->second->kind != kind) return nullptr;
    return found->second.get();
}

bool removeObject(HANDLE handle, ObjectKind kind) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (!findObject(t, handle, kind)) return false;
    t.objects.erase(reinterpret_cast<uintptr_t>(handle));
    return true;
}

DWORD standardRowStride(const BITMAPINFOHEADER& header) {
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes.
    return ((static_cast<DWORD>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
}

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount == 0) return nullptr;
    // A negative height, which marks a top-down picture, counts as its absolute value here and in
    // bmHeight; the copied header keeps the sign. A height of -3 gives 3 rows and leaves biHeight
    // at -3.
    const DWORD rows = static_cast<DWORD>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    const DWORD stride = standardRowStride(header);

    auto object = std::make_unique<Object>();
    object->kind = ObjectKind::BitmapSection;
    if (!object->pages.map(static_cast<size_t>(stride) * rows)) return nullptr;
    std::memset(&object->section, 0, sizeof object->section);
    object->section.dsBm.bmWidth = header.biWidth;
    object->section.dsBm.bmHeight = static_cast<LONG>(rows);
    object->section.dsBm.bmWidthBytes = static_cast<LONG>(stride);
    object->section.dsBm.bmPlanes = 1;
    object->section.dsBm.bmBitsPixel = header.biBitCount;
    object->section.dsBm.bmBits = object->pages.bits();
    object->section.dsBmih = header;
    object->section.dsBmih.biSizeImage = stride * rows;
    if (bits) *bits = object->pages.bits();
    return static_cast<HBITMAP>(addObject(std::move(object)));
}

int GetObjectA(HANDLE handle, int size, void* buffer) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Object* object = findObject(t, handle, ObjectKind::BitmapSection);
    if (!object || size <= 0) return 0;
    // A smaller buffer gets just the front of the structure. As dsBm comes first, a caller that
    // asks for sizeof(BITMAP) bytes receives exactly that part.
    const int copied = size < static_cast<int>(sizeof(DIBSECTION)) ? size : static_cast<int>(sizeof(DIBSECTION));
    std::memcpy(buffer, &object->section, static_cast<size_t>(copied));
    return copied;
}

BOOL DeleteObject(HGDIOBJ handle) {
    return removeObject(handle, ObjectKind::BitmapSection);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto object = std::make_unique<Object>();
    object->kind = ObjectKind::GlobalBlock;
    // An empty request still gets one byte, so GlobalLock has a real address to return and null
    // keeps meaning an unknown handle.
    object->memory.assign(bytes == 0 ? 1 : bytes, 0);
    object->lockCount = 0;
    // Blocks not asked for as zeroed get a nonzero filler, so code that wrongly counts on zeros
    // shows it.
    if (!(flags & GMEM_ZEROINIT)) std::memset(object->memory.data(), 0xA5, object->memory.size());
    return addObject(std::move(object));
}

void* GlobalLock(HGLOBAL handle) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Object* object = findObject(t, handle, ObjectKind::GlobalBlock);
    if (!object) return nullptr;
    // The count stops at 255, the most that GMEM_LOCKCOUNT can hold, so GlobalFlags can never
    // return a count that looks like GMEM_INVALID_HANDLE.
    if (object->lockCount < GMEM_LOCKCOUNT) ++object->lockCount;
    return object->memory.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Object* object = findObject(t, handle, ObjectKind::GlobalBlock);
    if (!object || object->lockCount == 0) return 0;
    --object->lockCount;
    // Nonzero means still locked: after two locks the first unlock returns 1 and the second 0. An
    // unknown handle or an unlocked block also gives 0.
    return object->lockCount != 0;
}

UINT GlobalFlags(HGLOBAL handle) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Object* object = findObject(t, handle, ObjectKind::GlobalBlock);
    return object ? object->lockCount : GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    // Null means success and the handle itself means failure. The lock count is not consulted, so
    // a locked block is freed too.
    return removeObject(handle, ObjectKind::GlobalBlock) ? nullptr : handle;
}
