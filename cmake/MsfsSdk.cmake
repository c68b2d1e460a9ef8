# -DHMOR_MSFS_SDK=<folder of the simulator's SDK>: the Windows program is built against the SDK's
# own SimConnect ("<folder>/SimConnect SDK": include/SimConnect.h, lib/SimConnect.lib and
# lib/SimConnect.dll): the simulator link includes SimConnect.h, the program links SimConnect.lib
# and SimConnect.dll is copied beside hmor.exe. The project's declarations and the emulated
# simulator are left out, and with them the test programs and benchmarks, which run against the
# emulated simulator: the build without the option runs them on the same sources.
set(HMOR_MSFS_SDK "" CACHE PATH "Folder of the simulator's SDK; empty: the project's SimConnect declarations and the emulated simulator")
if(NOT HMOR_MSFS_SDK)
  return()
endif()
if(NOT WIN32)
  message(FATAL_ERROR "HMOR_MSFS_SDK is for the Windows program (the MinGW-w64 toolchain, cmake/mingw-w64-x86_64.cmake)")
endif()

set(simconnect_sdk "${HMOR_MSFS_SDK}/SimConnect SDK")
foreach(file include/SimConnect.h lib/SimConnect.lib lib/SimConnect.dll)
  if(NOT EXISTS "${simconnect_sdk}/${file}")
    message(FATAL_ERROR "HMOR_MSFS_SDK: '${simconnect_sdk}/${file}' is missing")
  endif()
endforeach()

add_library(hmor_simconnect_sdk INTERFACE)
target_include_directories(hmor_simconnect_sdk SYSTEM INTERFACE "${simconnect_sdk}/include")
target_link_libraries(hmor_simconnect_sdk INTERFACE "${simconnect_sdk}/lib/SimConnect.lib")
target_compile_definitions(hmor_simconnect_sdk INTERFACE HMOR_MSFS_SDK)

add_custom_target(hmor_simconnect_dll ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${simconnect_sdk}/lib/SimConnect.dll" "${HMOR_PROGRAM_DIR}/SimConnect.dll"
  COMMENT "SimConnect.dll beside hmor.exe")

message(STATUS "SimConnect of the SDK in '${simconnect_sdk}'; the test programs and benchmarks are not built")
set(HMOR_TESTS OFF)
set(HMOR_BENCH OFF)
