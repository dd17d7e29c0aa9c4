# The SDK tree that `cmake --install` lays out:
#   bin/ausrvc.dll
#   bin/ausrvc-profile.exe              the profile tool, which imports the DLL beside it
#   lib/ausrvc.lib                      import library in the MSVC format
#   lib/libausrvc.dll.a                 import library of the MinGW build
#   lib/debug/ausrvc.dll.debug, ausrvc-profile.exe.debug   debug information (MinGW build)
#   include/ausrvc.h, ausrvc_addr.h, ausrvc_base.h, ausrvc.hpp (the optional C++ layer) and
#   ausrvc_coro.hpp (its C++20 coroutines)
#   lib/cmake/ausrvc/ausrvcConfig.cmake, ausrvcConfigVersion.cmake   find_package(ausrvc)
#   lib/pkgconfig/ausrvc.pc
#   share/doc/ausrvc/                   README.md, CHANGELOG.md and the guide (docs/*.md, the
#                                       profile tool's manual among them)
#   share/ausrvc/examples/              the sample hosts and plug-in, the template auvdc.dat,
#                                       and a CMakeLists.txt that builds them from this tree
#   share/ausrvc/cmake/mingw-w64-x86_64.cmake   toolchain file for a cross build
# The tree is relocatable: the package files find everything relative to themselves.
# Target ausrvc_sdk builds what the tree holds and nothing else (make install).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ausrvc ausrvc-profile
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
add_custom_target(ausrvc_sdk)
add_dependencies(ausrvc_sdk ausrvc ausrvc-profile)
if(MINGW)
  # Not in bin/, which is what a host ships; gdb reads them from a .debug folder beside the
  # DLL, or with symbol-file.
  install(FILES $<TARGET_FILE:ausrvc>.debug $<TARGET_FILE:ausrvc-profile>.debug
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/debug)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
if(MSVC)
  install(FILES $<TARGET_PDB_FILE:ausrvc> DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()

# MSVC builds make ausrvc.lib themselves; the MinGW build makes it from ausrvc.def, so that
# one tree serves both toolchains.
if(MINGW)
  find_program(AUSRVC_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
    DOC "llvm-dlltool, which makes the MSVC-style import library (Debian package llvm)")
  set(AUSRVC_MSVC_IMPLIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/ausrvc.lib)
  add_custom_command(OUTPUT ${AUSRVC_MSVC_IMPLIB}
    COMMAND ${AUSRVC_DLLTOOL} -m i386:x86-64 -D ${AUSRVC_DLL_NAME}
            -d ${PROJECT_SOURCE_DIR}/ausrvc.def -l ${AUSRVC_MSVC_IMPLIB}
    DEPENDS ${PROJECT_SOURCE_DIR}/ausrvc.def
    COMMENT "Making the MSVC-style import library ausrvc.lib from ausrvc.def"
    VERBATIM)
  add_custom_target(ausrvc_msvc_implib ALL DEPENDS ${AUSRVC_MSVC_IMPLIB})
  add_dependencies(ausrvc_sdk ausrvc_msvc_implib)
  install(FILES ${AUSRVC_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(AUSRVC_GNU_IMPLIB_NAME ${CMAKE_IMPORT_LIBRARY_PREFIX}ausrvc${CMAKE_IMPORT_LIBRARY_SUFFIX})
else()
  set(AUSRVC_GNU_IMPLIB_NAME "")
endif()

# The guide keeps its folder, so that the links between README.md and its pages still work.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")

# The samples as sources, with a project that builds them from the installed tree alone.
set(AUSRVC_SAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/ausrvc/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/installed/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/host/auvdc.dat
              ${PROJECT_SOURCE_DIR}/examples/host/device.ini
  DESTINATION ${AUSRVC_SAMPLES_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c_host ${PROJECT_SOURCE_DIR}/examples/cpp_host
                  ${PROJECT_SOURCE_DIR}/examples/plugin
  DESTINATION ${AUSRVC_SAMPLES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/sdk/mingw-w64-x86_64.cmake
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ausrvc/cmake)

set(AUSRVC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ausrvc)
set(AUSRVC_TOOL_NAME ausrvc-profile${CMAKE_EXECUTABLE_SUFFIX})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ausrvcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/ausrvcConfig.cmake
  INSTALL_DESTINATION ${AUSRVC_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ausrvcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/ausrvcConfig.cmake
              ${PROJECT_BINARY_DIR}/package/ausrvcConfigVersion.cmake
  DESTINATION ${AUSRVC_CMAKE_DIR})

# ${pcfiledir} keeps the pkg-config file relocatable too.
file(RELATIVE_PATH AUSRVC_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" AUSRVC_PC_TO_PREFIX "${AUSRVC_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ausrvc.pc.in ${PROJECT_BINARY_DIR}/package/ausrvc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ausrvc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
