// The Windows GDI and kernel services that the plug-ins map pictures with and the
// stand-in host keeps them in: the real ones on Windows, this stand-in elsewhere.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "win32_standin/win32_services.h"
#endif
