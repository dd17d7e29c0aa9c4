# The library is built from two parts:
#   ausrvc_portable  platform-free code (no <windows.h>); also built natively under sanitizers
#   ausrvc_impl      the Win32 shell, only in Windows builds
# Each subsystem folder adds its files with ausrvc_sources(PORTABLE ... WIN32 ...).

add_library(ausrvc_portable STATIC)
target_include_directories(ausrvc_portable PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
set_target_properties(ausrvc_portable PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(AUSRVC_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Coverage feedback from the library itself, not only from the fuzz targets' own code;
  # the sanitizer runtime satisfies the hooks in ordinary test executables.
  target_compile_options(ausrvc_portable PRIVATE -fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  add_library(ausrvc_impl OBJECT)
  target_include_directories(ausrvc_impl PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_compile_definitions(ausrvc_impl PUBLIC AUSRVC_BUILDING WIN32_LEAN_AND_MEAN NOMINMAX)
  target_compile_definitions(ausrvc_portable PUBLIC AUSRVC_BUILDING)
  if(MINGW)
    target_compile_options(ausrvc_impl PRIVATE -fno-exceptions)
  endif()
  target_link_libraries(ausrvc_impl PUBLIC ausrvc_portable user32 kernel32 advapi32)
endif()

function(ausrvc_sources)
  cmake_parse_arguments(ARG "" "" "PORTABLE;WIN32" ${ARGN})
  foreach(src IN LISTS ARG_PORTABLE)
    target_sources(ausrvc_portable PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endforeach()
  if(WIN32)
    foreach(src IN LISTS ARG_WIN32)
      target_sources(ausrvc_impl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endforeach()
  endif()
endfunction()

# Properties beyond the timeout may follow the target (RUN_SERIAL TRUE, ...).
function(_ausrvc_register_test target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  # One Wine process per test case; discovery runs at test time, never during the build.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    PROPERTIES TIMEOUT 120 ${ARGN})
endfunction()

# A suite of platform-free code: runs under Wine in the Windows build and natively under the
# sanitizers in the native build.
function(ausrvc_portable_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ausrvc_portable ausrvc_test_support_portable GTest::gtest_main)
  _ausrvc_register_test(${target})
endfunction()

# A suite that links the library's objects directly, to reach internal routines and state.
function(ausrvc_internal_test target)
  if(WIN32)
    add_executable(${target} ${ARGN})
    target_link_libraries(${target} PRIVATE ausrvc_impl ausrvc_test_support GTest::gtest_main)
    _ausrvc_register_test(${target})
  endif()
endfunction()

# A suite that uses the real ausrvc.dll through its import library.
function(ausrvc_dll_test target)
  if(WIN32)
    add_executable(${target} ${ARGN})
    target_link_libraries(${target} PRIVATE ausrvc ausrvc_test_support GTest::gtest_main)
    add_dependencies(${target} ausrvc)
    _ausrvc_register_test(${target})
  endif()
endfunction()

# Such a suite whose cases each run with no other test at the same time.
function(ausrvc_serial_dll_test target)
  if(WIN32)
    add_executable(${target} ${ARGN})
    target_link_libraries(${target} PRIVATE ausrvc ausrvc_test_support GTest::gtest_main)
    add_dependencies(${target} ausrvc)
    _ausrvc_register_test(${target} RUN_SERIAL TRUE)
  endif()
endfunction()

# A libFuzzer target over platform-free code; only in the native clang sanitizer build.
# Targets are listed in ${CMAKE_BINARY_DIR}/fuzz-targets.txt for scripts/fuzz.sh.
function(ausrvc_fuzz_target target)
  if(AUSRVC_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${target} ${ARGN})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ausrvc_portable)
    set_property(GLOBAL APPEND PROPERTY AUSRVC_FUZZ_TARGETS ${target})
  endif()
endfunction()

# The seam build of the library's objects: every source of the DLL again, compiled with
# AUSRVC_PLATFORM_SEAM, so that the platform calls of core/platform.h go through a table
# that the fault-injection driver and the benchmarks can fail or replace. The shipped DLL
# is not built from it.
function(ausrvc_seam_library)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(portable ausrvc_portable SOURCES)
  get_target_property(impl ausrvc_impl SOURCES)
  add_library(ausrvc_seam STATIC ${portable} ${impl} ${PROJECT_SOURCE_DIR}/core/platform_seam.cpp)
  target_include_directories(ausrvc_seam PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_compile_definitions(ausrvc_seam PUBLIC AUSRVC_BUILDING AUSRVC_PLATFORM_SEAM
                             WIN32_LEAN_AND_MEAN NOMINMAX)
  if(MINGW)
    target_compile_options(ausrvc_seam PRIVATE -fno-exceptions)
  endif()
  target_link_libraries(ausrvc_seam PUBLIC user32 kernel32 advapi32)
endfunction()
