# Cross build for Windows x86-64 with MinGW-w64, for programs and plug-ins that use the
# ausrvc SDK this file ships in (share/ausrvc/cmake/ of the SDK tree):
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=<sdk>/share/ausrvc/cmake/mingw-w64-x86_64.cmake
#   cmake --build build
# find_package(ausrvc) then finds this SDK with no other setting; every other package, header
# and library is looked for in the MinGW-w64 sysroot only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian and Ubuntu name the compilers of the posix thread model (std::thread, std::mutex)
# with "-posix"; other systems have one compiler of the plain name.
set(_ausrvc_triple x86_64-w64-mingw32)
if(NOT CMAKE_C_COMPILER)
  find_program(AUSRVC_MINGW_GCC NAMES ${_ausrvc_triple}-gcc-posix ${_ausrvc_triple}-gcc
    DOC "the MinGW-w64 C compiler")
  if(NOT AUSRVC_MINGW_GCC)
    message(FATAL_ERROR "no MinGW-w64 compiler found (${_ausrvc_triple}-gcc-posix or "
      "${_ausrvc_triple}-gcc; Debian package g++-mingw-w64-x86-64)")
  endif()
  set(CMAKE_C_COMPILER ${AUSRVC_MINGW_GCC})
  string(REGEX REPLACE "gcc(-posix)?$" "g++\\1" CMAKE_CXX_COMPILER ${AUSRVC_MINGW_GCC})
endif()
if(NOT CMAKE_RC_COMPILER)
  set(CMAKE_RC_COMPILER ${_ausrvc_triple}-windres)
endif()

# The sysroot, and this SDK as a root of its own (its prefix is three folders up).
get_filename_component(_ausrvc_sdk "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
foreach(_ausrvc_root /usr/${_ausrvc_triple} ${_ausrvc_sdk})
  if(NOT _ausrvc_root IN_LIST CMAKE_FIND_ROOT_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${_ausrvc_root})
  endif()
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
