# Driver of the InstallTest cases (cmake -P): STEP names the case, the other -D values come
# from tests/install/CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)

set(PREFIX ${WORK_DIR}/prefix)
string(REPLACE "." ";" _version_parts "${VERSION}")
list(GET _version_parts 0 VERSION_MAJOR)
list(GET _version_parts 1 VERSION_MINOR)

# The compiler as the build uses it: clang is told its target and the build's link flags.
separate_arguments(CC UNIX_COMMAND "${C_LINK_FLAGS}")
list(PREPEND CC ${C_COMPILER})
if(C_COMPILER_TARGET)
  list(APPEND CC --target=${C_COMPILER_TARGET})
endif()
separate_arguments(CXX UNIX_COMMAND "${CXX_FLAGS} ${C_LINK_FLAGS}")
list(PREPEND CXX ${CXX_COMPILER})
if(CXX_COMPILER_TARGET)
  list(APPEND CXX --target=${CXX_COMPILER_TARGET})
endif()

function(fail)
  message(FATAL_ERROR "${ARGV}")
endfunction()

function(joined out)
  list(JOIN ARGN " " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Runs a command; fails the case with its output unless it exits with 0.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 240)
  if(NOT rc STREQUAL "0")
    joined(command ${ARGN})
    fail("${what} failed (${rc}):\n${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The exported names of ausrvc.def.
function(def_exports out)
  file(STRINGS ${DEF_FILE} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+@[0-9]+")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Runs a consumer program from its own directory, with the installed DLL beside it.
function(run_consumer exe)
  get_filename_component(dir ${exe} DIRECTORY)
  file(COPY ${PREFIX}/bin/${DLL_NAME} DESTINATION ${dir})
  execute_process(COMMAND ${EMULATOR} ${exe} WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  message("${out}")
  if(NOT rc STREQUAL "0")
    fail("${exe} exited with ${rc}:\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "all checks passed")
    fail("${exe} did not finish its checks:\n${out}\n${err}")
  endif()
endfunction()

# The arguments that configure the project at `source` in `dir` with the build's generator
# and configuration, into the list named by `out`.
function(configure_args out source dir)
  set(args -S ${source} -B ${dir} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG})
  if(GENERATOR_PLATFORM)
    list(APPEND args -A ${GENERATOR_PLATFORM})
  endif()
  if(MAKE_PROGRAM)
    list(APPEND args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

# Builds the project configured in `dir`.
function(build_project what dir)
  set(args --build ${dir})
  if(CONFIG)
    list(APPEND args --config ${CONFIG})
  endif()
  run("building ${what}" ${CMAKE_COMMAND} ${args})
endfunction()

# Configures the CMake consumer against the tree (or the one at the optional fourth
# argument), asking find_package for `wanted`. The package is named by ausrvc_DIR: a cross
# toolchain re-roots CMAKE_PREFIX_PATH into its sysroot.
function(configure_consumer dir wanted result)
  set(prefix ${PREFIX})
  if(ARGC GREATER 3)
    set(prefix ${ARGV3})
  endif()
  file(REMOVE_RECURSE ${dir})
  configure_args(args ${CONSUMER_SOURCE} ${dir})
  list(APPEND args -DAUSRVC_WANTED=${wanted} -Dausrvc_DIR=${prefix}/${LIBDIR}/cmake/ausrvc)
  if(TOOLCHAIN_FILE)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  set(${result} "${rc}" PARENT_SCOPE)
  set(configure_output "${out}\n${err}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  # Installed into a staging directory, then moved: nothing may point back at the stage.
  file(REMOVE_RECURSE ${WORK_DIR})
  set(args --install ${BUILD_DIR} --prefix ${WORK_DIR}/stage)
  if(CONFIG)
    list(APPEND args --config ${CONFIG})
  endif()
  run("cmake --install" ${CMAKE_COMMAND} ${args})
  file(RENAME ${WORK_DIR}/stage ${PREFIX})

elseif(STEP STREQUAL "layout")
  set(expected bin/${DLL_NAME} bin/${TOOL_NAME} include/ausrvc.h include/ausrvc_addr.h
    include/ausrvc_base.h include/ausrvc.hpp include/ausrvc_coro.hpp ${LIBDIR}/ausrvc.lib
    ${LIBDIR}/cmake/ausrvc/ausrvcConfig.cmake ${LIBDIR}/cmake/ausrvc/ausrvcConfigVersion.cmake
    ${LIBDIR}/pkgconfig/ausrvc.pc)
  if(GNU_IMPLIB_NAME)
    # The MinGW build ships its debug information apart from the binaries.
    list(APPEND expected ${LIBDIR}/${GNU_IMPLIB_NAME} ${LIBDIR}/debug/${DLL_NAME}.debug
      ${LIBDIR}/debug/${TOOL_NAME}.debug)
  endif()
  # The docs and the samples: every page of the guide, and the samples' sources.
  file(GLOB pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md)
  list(TRANSFORM pages PREPEND share/doc/ausrvc/)
  list(APPEND expected share/doc/ausrvc/README.md share/doc/ausrvc/CHANGELOG.md
    share/doc/ausrvc/docs/profile-tool.md ${pages}
    share/ausrvc/cmake/mingw-w64-x86_64.cmake share/ausrvc/examples/CMakeLists.txt
    share/ausrvc/examples/auvdc.dat share/ausrvc/examples/device.ini
    share/ausrvc/examples/c_host/c_host.c share/ausrvc/examples/cpp_host/cpp_host.cpp
    share/ausrvc/examples/plugin/sample_plugin.c)
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${file})
      fail("the install tree lacks ${file}")
    endif()
  endforeach()
  file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
  foreach(file IN LISTS installed)
    string(TOLOWER "${file}" lower)
    if(lower MATCHES "test|gtest|gmock|portable" AND NOT lower MATCHES "^share/doc/")
      fail("the install tree holds a build-only file: ${file}")
    endif()
  endforeach()
  file(READ ${HEADER} source_header)
  file(READ ${PREFIX}/include/ausrvc.h installed_header)
  if(NOT source_header STREQUAL installed_header)
    fail("the installed ausrvc.h differs from include/ausrvc.h")
  endif()
  # The package files must not name the directory they were installed to.
  foreach(file ${LIBDIR}/cmake/ausrvc/ausrvcConfig.cmake ${LIBDIR}/pkgconfig/ausrvc.pc)
    file(READ ${PREFIX}/${file} text)
    string(FIND "${text}" "${WORK_DIR}" at)
    if(NOT at EQUAL -1)
      fail("${file} holds an absolute path into the install directory:\n${text}")
    endif()
  endforeach()

elseif(STEP STREQUAL "profile-tool")
  # The tool runs from bin/, where it finds the DLL it imports.
  set(dir ${WORK_DIR}/profile-tool)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/device.ini "[Device]\nModel=Installed tool test\n")
  string(REPLACE "/" "\\" file "Z:${dir}/device.ini")
  execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/${TOOL_NAME} get ${file} Device Model
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 120)
  if(NOT rc STREQUAL "0" OR NOT out MATCHES "Installed tool test")
    fail("bin/${TOOL_NAME} get exited with ${rc}:\n${out}\n${err}")
  endif()

elseif(STEP STREQUAL "import-libraries")
  def_exports(exports)
  list(LENGTH exports count)
  if(count EQUAL 0)
    fail("no exports read from ${DEF_FILE}")
  endif()
  foreach(lib ausrvc.lib ${GNU_IMPLIB_NAME})
    run("llvm-nm ${lib}" ${LLVM_NM} ${PREFIX}/${LIBDIR}/${lib})
    string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
    set(members "")
    set(imports "")
    set(thunks "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^(.+):$")
        list(APPEND members ${CMAKE_MATCH_1})
      elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] __imp_(.+)$")
        list(APPEND imports ${CMAKE_MATCH_1})
      elseif(line MATCHES "^[0-9a-fA-F]+ T (.+)$")
        list(APPEND thunks ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(SORT imports)
    list(FILTER thunks INCLUDE REGEX "^[A-Za-z][A-Za-z0-9_]*$")
    list(SORT thunks)
    joined(want ${exports})
    joined(have ${imports})
    if(NOT imports STREQUAL exports)
      fail("${lib} imports [${have}], ausrvc.def exports [${want}]")
    endif()
    joined(have ${thunks})
    if(NOT thunks STREQUAL exports)
      fail("${lib} has call thunks [${have}], ausrvc.def exports [${want}]")
    endif()
    # In the MSVC format every member is named after the DLL it imports from.
    if(lib STREQUAL "ausrvc.lib")
      list(REMOVE_DUPLICATES members)
      if(NOT members STREQUAL DLL_NAME)
        joined(have ${members})
        fail("ausrvc.lib imports from [${have}], not ${DLL_NAME}")
      endif()
    endif()
  endforeach()

elseif(STEP STREQUAL "find-package")
  set(dir ${WORK_DIR}/find-package)
  configure_consumer(${dir} ${VERSION_MAJOR}.${VERSION_MINOR} rc)
  if(NOT rc STREQUAL "0")
    fail("configuring the consumer failed (${rc}):\n${configure_output}")
  endif()
  build_project("the consumer" ${dir})
  foreach(program consumer cpp_consumer coro_consumer)
    file(GLOB_RECURSE exe ${dir}/${program}.exe)
    if(NOT exe)
      fail("the consumer build made no ${program}.exe")
    endif()
    # The build copies the DLL beside the program from the package's DLL location.
    get_filename_component(exe_dir ${exe} DIRECTORY)
    if(NOT EXISTS ${exe_dir}/${DLL_NAME})
      fail("the consumer build did not put ${DLL_NAME} beside ${program}.exe")
    endif()
    run_consumer(${exe})
  endforeach()

elseif(STEP STREQUAL "next-major")
  math(EXPR next "${VERSION_MAJOR} + 1")
  configure_consumer(${WORK_DIR}/next-major ${next}.0 rc)
  if(rc STREQUAL "0")
    fail("find_package(ausrvc ${next}.0) accepted version ${VERSION}")
  endif()
  if(NOT configure_output MATCHES "not accepted:[ \t\r\n]*[^\n]*ausrvcConfig.cmake, version: ${VERSION}")
    fail("the consumer failed for another reason than the version:\n${configure_output}")
  endif()

elseif(STEP STREQUAL "incomplete-tree")
  # A tree without its DLL is refused at configure time, not at the consumer's link or run.
  set(tree ${WORK_DIR}/incomplete-tree)
  file(REMOVE_RECURSE ${tree})
  file(COPY ${PREFIX}/ DESTINATION ${tree})
  file(REMOVE ${tree}/bin/${DLL_NAME})
  configure_consumer(${WORK_DIR}/incomplete-consumer "" rc ${tree})
  if(rc STREQUAL "0")
    fail("find_package(ausrvc) accepted a tree without bin/${DLL_NAME}")
  endif()
  if(NOT configure_output MATCHES "ausrvc needs[ \t\r\n]+[^ \t\r\n]*/bin/${DLL_NAME}")
    fail("the consumer failed for another reason than the missing DLL:\n${configure_output}")
  endif()

elseif(STEP STREQUAL "pkg-config")
  set(dir ${WORK_DIR}/pkg-config)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(env ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig
    --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR)
  run("pkg-config --modversion" ${env} ${PKG_CONFIG} --modversion ausrvc)
  string(STRIP "${run_output}" modversion)
  if(NOT modversion STREQUAL VERSION)
    fail("pkg-config reports version '${modversion}', the project is ${VERSION}")
  endif()
  run("pkg-config --cflags --libs" ${env} ${PKG_CONFIG} --cflags --libs ausrvc)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  # pkg-config hands the headers over with -I, not -isystem as CMake does: every warning a
  # header causes, also where a consumer expands its macros, reaches the consumer. A
  # consumer's strict warning set must find nothing in them, in C and in C++.
  set(strict -Wall -Wextra -Wconversion -Wsign-conversion -Werror)
  set(strict_cxx -Wold-style-cast)
  if(CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND strict_cxx -Wuseless-cast)
  endif()
  run("compiling the C consumer with pkg-config's flags" ${CC} -std=c11 ${strict}
    ${CONSUMER_SOURCE}/consumer.c ${flags} -lversion -o ${dir}/consumer.exe)
  run_consumer(${dir}/consumer.exe)
  run("compiling the C++ consumer with pkg-config's flags" ${CXX} -std=c++17 ${strict}
    ${strict_cxx} ${CONSUMER_SOURCE}/consumer.cpp ${flags} -static -o ${dir}/cpp_consumer.exe)
  run_consumer(${dir}/cpp_consumer.exe)

elseif(STEP STREQUAL "msvc-lib")
  # Linked by hand against the MSVC-style import library, as a build without CMake would.
  set(dir ${WORK_DIR}/msvc-lib)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  run("compiling against ausrvc.lib" ${CC} -std=c11 -Wall -Wextra -Werror
    -I${PREFIX}/include ${CONSUMER_SOURCE}/consumer.c ${PREFIX}/${LIBDIR}/ausrvc.lib -lversion
    -o ${dir}/consumer.exe)
  run_consumer(${dir}/consumer.exe)

elseif(STEP STREQUAL "samples")
  # The samples as a user builds them: from share/ausrvc/examples, with nothing but the
  # tree (a cross build names only the toolchain file the SDK ships), warnings as errors.
  set(dir ${WORK_DIR}/samples)
  file(REMOVE_RECURSE ${dir})
  configure_args(args ${PREFIX}/share/ausrvc/examples ${dir})
  list(APPEND args -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  if(CROSSCOMPILING)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${PREFIX}/share/ausrvc/cmake/mingw-w64-x86_64.cmake)
  else()
    list(APPEND args -DCMAKE_PREFIX_PATH=${PREFIX})
  endif()
  run("configuring the installed samples" ${CMAKE_COMMAND} ${args})
  build_project("the installed samples" ${dir})
  # Nothing of the source or build tree may have been used.
  file(GLOB_RECURSE generated ${dir}/CMakeCache.txt ${dir}/*.ninja ${dir}/*.vcxproj)
  foreach(file IN LISTS generated)
    file(READ ${file} text)
    foreach(place ${SOURCE_DIR}/include ${SOURCE_DIR}/examples ${SOURCE_DIR}/cmake
                  ${BUILD_DIR}/bin ${BUILD_DIR}/lib)
      string(FIND "${text}" "${place}" at)
      if(NOT at EQUAL -1)
        fail("${file} names ${place}: the samples were not built from the installed tree")
      endif()
    endforeach()
  endforeach()
  foreach(program c_host cpp_host)
    set(exe ${dir}/run/${program}.exe)
    if(NOT EXISTS ${exe})
      fail("the samples' build made no run/${program}.exe")
    endif()
    execute_process(COMMAND ${EMULATOR} ${exe} WORKING_DIRECTORY ${dir}/run
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    message("${out}")
    if(NOT rc STREQUAL "0" OR NOT out MATCHES "\nsummary: ([0-9]+) of ([0-9]+) steps passed")
      fail("run/${program}.exe exited with ${rc}:\n${out}\n${err}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_2 LESS 5)
      fail("run/${program}.exe: ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2} steps passed")
    endif()
  endforeach()

else()
  fail("unknown STEP '${STEP}'")
endif()
