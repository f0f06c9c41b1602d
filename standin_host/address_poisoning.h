// Marks bytes as not to be touched for AddressSanitizer, so that any access to them by
// instrumented code stops the program; nothing in builds without it.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef STANDIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace standin {

// The sanitizer tracks 8-byte granules, each allowed up to some byte and forbidden after
// it: forbidden bytes followed by allowed ones in the same granule stay allowed.
inline void forbidBytes(const void* start, size_t size) {
#ifdef STANDIN_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

inline void allowBytes(const void* start, size_t size) {
#ifdef STANDIN_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace standin
