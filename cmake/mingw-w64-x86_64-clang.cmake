# Cross build for Windows x86-64 with clang, against the MinGW-w64 headers and libraries of
# Debian's GCC cross toolchain (posix thread model): the second compiler the code is kept
# building with. lld links, since GNU ld warns at every COMDAT section of GCC's static C++
# runtime that clang's objects share at another size.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)

set(_ausrvc_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${_ausrvc_triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${_ausrvc_triple})
set(CMAKE_RC_COMPILER ${_ausrvc_triple}-windres)

# clang does not recognise GCC's version directory (named "12-posix") and so finds neither
# the C++ headers nor the runtime libraries of the posix thread model; they are named here.
# -pthread adds the winpthread library that GCC's driver adds by itself.
execute_process(COMMAND ${_ausrvc_triple}-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE _ausrvc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _ausrvc_rc)
if(NOT _ausrvc_rc STREQUAL "0" OR NOT EXISTS "${_ausrvc_libgcc}")
  message(FATAL_ERROR "${_ausrvc_triple}-gcc-posix (Debian package g++-mingw-w64-x86-64) "
    "is needed for its headers and libraries")
endif()
get_filename_component(_ausrvc_gcc_dir "${_ausrvc_libgcc}" DIRECTORY)
set(_ausrvc_cxx_include ${_ausrvc_gcc_dir}/include/c++)
# GCC's runtime keeps its thread-local variables (those of std::call_once, which std::future
# uses) in emulated TLS; clang's objects reach them only when they use it too.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${_ausrvc_cxx_include} -isystem ${_ausrvc_cxx_include}/${_ausrvc_triple} -isystem ${_ausrvc_cxx_include}/backward -femulated-tls")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_ausrvc_gcc_dir} -pthread")
endforeach()
