#pragma once
// The basic Win32 types and constants that both of the project's stand-ins declare their calls
// with (the window layer, win32.h, and the SimConnect layer, simconnect.h), sized as on 64-bit
// Windows. On Windows the same names come from windows.h.
#include <cstdint>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

namespace qdr::win32 {

using BOOL = int;
using BYTE = unsigned char;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = int32_t;
using LPCSTR = const char*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// A window handle: a distinct opaque pointer type, never dereferenced.
struct HWND__;
using HWND = HWND__*;
using HANDLE = void*;

// A call's result: negative on failure.
using HRESULT = LONG;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

inline constexpr DWORD MAX_PATH = 260;

}  // namespace qdr::win32
