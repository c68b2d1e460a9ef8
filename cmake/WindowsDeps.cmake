# The libraries of the Windows build: static, from the prefix of scripts/setup_windows.sh, under
# the same target names as the Linux build's packages.
set(deps ${HMOR_WINDOWS_DEPS})
if(NOT EXISTS ${deps}/lib/libcurl.a)
  message(FATAL_ERROR "No Windows libraries in '${deps}': run scripts/setup_windows.sh and pass its prefix as HMOR_WINDOWS_DEPS")
endif()

function(hmor_static_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${deps}/lib/${file}
                        INTERFACE_INCLUDE_DIRECTORIES ${deps}/include)
  cmake_parse_arguments(arg "" "" "DEFINES;LINK" ${ARGN})
  if(arg_DEFINES)
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${arg_DEFINES})
  endif()
  if(arg_LINK)
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${arg_LINK})
  endif()
endfunction()

hmor_static_library(hmor_zlib libz.a)
hmor_static_library(PkgConfig::SODIUM libsodium.a DEFINES SODIUM_STATIC)
hmor_static_library(PkgConfig::LIBZIP libzip.a DEFINES ZIP_STATIC LINK hmor_zlib)
hmor_static_library(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
                    LINK hmor_zlib ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)

find_package(pugixml REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Microsoft.GSL REQUIRED)
