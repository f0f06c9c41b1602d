// The handful of Windows GDI and kernel memory services that the plug-ins and the
// stand-in host use, for native builds where Windows is not there. Layouts follow
// the Windows structures field for field; handles are small numbers that index
// this library's own object table, as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#define WIN32_STANDIN_API extern "C" __attribute__((visibility("default")))

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint32_t UINT;
typedef size_t SIZE_T;
typedef int BOOL;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef void* HGLOBAL;
typedef void* HDC;
typedef struct HBITMAP__* HBITMAP;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

// GDI: bitmap sections.
WIN32_STANDIN_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                           DWORD offset);
WIN32_STANDIN_API int GetObjectA(HANDLE object, int size, void* buffer);
WIN32_STANDIN_API BOOL DeleteObject(HGDIOBJ object);

// Kernel: global memory blocks.
WIN32_STANDIN_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WIN32_STANDIN_API void* GlobalLock(HGLOBAL block);
WIN32_STANDIN_API BOOL GlobalUnlock(HGLOBAL block);
WIN32_STANDIN_API UINT GlobalFlags(HGLOBAL block);
WIN32_STANDIN_API HGLOBAL GlobalFree(HGLOBAL block);
