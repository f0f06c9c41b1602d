// The mask of one filter call, from its description to its release. Handlers open
// and close it; passes see only its rows.
#pragma once

#include <cstdint>

#include "frame/host_binding.h"
#include "frame/pass_rows.h"
#include "frame/picture_access.h"

// What of a call's mask is held. A call without a mask holds nothing.
struct CallMask {
    HostHandle picture;
    bool described;
    bool mapped;
    PixelLock lock;
};

// A mask must cover the source and be described as 24 or 32 bits deep.
bool maskSuitable(const PictureDescription& mask, int32_t width, int32_t height);

// Describes the call's mask, if it has one, and keeps the description only when the
// mask is suitable for a source of the given size. False for an unsuitable mask;
// true for a suitable one and for none.
bool describeMask(HostHandle picture, int32_t width, int32_t height, CallMask* mask);

// Maps the pixels of a described mask. False, with the description released, when they
// cannot be mapped; false also when nothing is described.
bool mapMask(CallMask* mask);

// describeMask, then mapMask. True without a mask and with a mapped one.
bool openMask(HostHandle picture, int32_t width, int32_t height, CallMask* mask);

// The rows with the mask's added when it is mapped, else as they are.
PassRows maskedRows(const PassRows& rows, const CallMask& mask);

// Releases whatever of the mask is still held.
void closeMask(CallMask* mask);
