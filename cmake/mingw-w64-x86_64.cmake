# Cross-compiling the Windows program with MinGW-w64 (x86_64, posix threads), linked statically
# so that hmor.exe and the test programs need no DLL but the system's. HMOR_WINDOWS_DEPS names
# the prefix of the libraries built by scripts/setup_windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

if(NOT HMOR_WINDOWS_DEPS AND DEFINED ENV{HMOR_WINDOWS_DEPS})
  set(HMOR_WINDOWS_DEPS $ENV{HMOR_WINDOWS_DEPS})
endif()
set(HMOR_WINDOWS_DEPS "${HMOR_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/setup_windows.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HMOR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${HMOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# _POSIX_THREAD_SAFE_FUNCTIONS: gmtime_r and localtime_r from the C library headers.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
