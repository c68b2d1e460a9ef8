#pragma once
// The Win32 calls of the shell: windows.h on Windows, the project's own window layer here.
// The shell is written against these names only, so the same sources build for both.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include "platform/emulation/win32.h"
// As with windows.h, the names are global.
using namespace qdr::win32;  // NOLINT(google-global-names-in-headers)
#endif
