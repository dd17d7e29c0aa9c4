# The exports of ausrvc.def and the functions the public headers declare, as the X-macro
# lists of a header for exports_test.cpp, so that the test checks whatever the .def lists.
# Run at build time:
#   cmake -DDEF_FILE=<ausrvc.def> -DINCLUDE_DIR=<include> -DOUTPUT=<header> -P export_list.cmake
# Every line of the .def must be one this script understands: a line it skipped would be an
# export the test never checks.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${DEF_FILE} lines)
set(rows "")
set(names "")
set(ordinals "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*$" OR line MATCHES "^LIBRARY[ \t]")
    continue()
  elseif(line MATCHES "^EXPORTS[ \t]*$")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)[ \t]*$")
    set(name ${CMAKE_MATCH_1})
    math(EXPR ordinal "${CMAKE_MATCH_2}")  # without leading zeros
    if(name IN_LIST names)
      message(FATAL_ERROR "${DEF_FILE}: ${name} is listed twice")
    endif()
    if(ordinal IN_LIST ordinals)
      message(FATAL_ERROR "${DEF_FILE}: ordinal ${ordinal} is given twice")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
    string(APPEND rows "    X(${name}, ${ordinal}) \\\n")
  else()
    message(FATAL_ERROR "${DEF_FILE}: cannot read the line '${line}' "
      "(expected 'LIBRARY name', 'EXPORTS' or '    Name @ordinal')")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${DEF_FILE}: no exports")
endif()

# The public headers declare each function on one line that starts with AUSRVC_API.
file(GLOB headers ${INCLUDE_DIR}/*.h)
list(SORT headers)
set(declared "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "^AUSRVC_API[ \t]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^AUSRVC_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
      message(FATAL_ERROR "${header}: cannot read the declaration '${line}'")
    endif()
    string(APPEND declared "    X(${CMAKE_MATCH_1}) \\\n")
  endforeach()
endforeach()

file(WRITE ${OUTPUT}.new
  "// Made by tests/core/export_list.cmake from ausrvc.def and include/*.h.\n"
  "// Every export of the .def: X(name, ordinal).\n"
  "#define AUSRVC_DEF_EXPORTS(X) \\\n${rows}\n"
  "// Every function that the public headers declare: X(name).\n"
  "#define AUSRVC_DECLARED_FUNCTIONS(X) \\\n${declared}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
