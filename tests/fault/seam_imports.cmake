# Every function that library code imports from a DLL is one that core/platform.h lists
# (fallible or routed) or one that tests/fault/seam_allow.txt names as unable to fail, and
# the seam build makes every listed call through its table. Read from the objects, so that
# no call escapes however it is written:
#   - the shipped library's objects (SHIPPED: a file naming one object a line): each
#     function they import is listed or allowed;
#   - the seam build's objects but its table (SEAM): each function they import is allowed,
#     since a listed one called from there went around the table;
#   - each entry of the allow-list, and each listed call, is imported by some object, and
#     no name is both listed and allowed.
# A function counts as imported when an object refers to its import slot (__imp_Name), or
# calls it by name and the DLL imports that name (the C runtime's functions, through the
# import library's thunks). Run with
#   cmake -DSOURCE_DIR=<tree> -DNM=<nm> -DOBJDUMP=<objdump> -DDLL=<ausrvc.dll>
#         -DSHIPPED=<list> -DSEAM=<list> -P seam_imports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/platform_calls.cmake)
ausrvc_platform_calls(${SOURCE_DIR} fallible routed)
set(listed ${fallible} ${routed})
set(allow_file ${CMAKE_CURRENT_LIST_DIR}/seam_allow.txt)
file(RELATIVE_PATH allow_name ${SOURCE_DIR} ${allow_file})

set(problems "")
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

# The allow-list: "Name  reason", comments after #.
file(STRINGS ${allow_file} lines)
set(allowed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+[^ \t]")
    problem("${allow_name}: '${line}' is not a name followed by why it cannot fail")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(name IN_LIST listed)
    problem("${name}: listed in core/platform.h and allowed in ${allow_name}; keep one")
  endif()
  list(APPEND allowed ${name})
endforeach()

# What the DLL imports, by name.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE rc OUTPUT_VARIABLE dump)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc})")
endif()
ausrvc_match_groups("\n\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_]*)" "${dump}" dll_imports)
list(LENGTH dll_imports count)
if(count LESS 30)
  message(FATAL_ERROR "read only ${count} imports of ${DLL}")
endif()

# The functions one object imports, into <out>.
function(object_imports object out)
  execute_process(COMMAND ${NM} -u -P ${object} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${NM} -u -P ${object} failed (${rc})")
  endif()
  ausrvc_match_groups("([^\n]+) U" "${symbols}" symbols)
  set(names "")
  foreach(symbol IN LISTS symbols)
    if(symbol MATCHES "^__imp_(.+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(symbol IN_LIST dll_imports)
      list(APPEND names ${symbol})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The source file an object was compiled from: CMake names it <target>.dir/<source>.obj.
function(object_source object out)
  string(REGEX REPLACE "^.*\\.dir/(\\./)?(.*)\\.obj$" "\\2" source "${object}")
  set(${out} ${source} PARENT_SCOPE)
endfunction()

# Reads one list of objects; for each imported function, a variable calls_<name> names the
# sources that import it, and <names_out> all the functions.
function(read_objects list_file prefix names_out)
  file(STRINGS ${list_file} objects)
  if(NOT objects)
    message(FATAL_ERROR "${list_file} names no objects")
  endif()
  set(all "")
  foreach(object IN LISTS objects)
    object_imports(${object} names)
    object_source(${object} source)
    foreach(name IN LISTS names)
      list(APPEND all ${name})
      list(APPEND ${prefix}_${name} ${source})
      set(${prefix}_${name} ${${prefix}_${name}} PARENT_SCOPE)
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  set(${names_out} ${all} PARENT_SCOPE)
endfunction()

read_objects(${SHIPPED} shipped shipped_names)
foreach(name IN LISTS shipped_names)
  if(NOT name IN_LIST listed AND NOT name IN_LIST allowed)
    string(REPLACE ";" ", " where "${shipped_${name}}")
    problem("${name} (${where}): not in core/platform.h's lists nor in ${allow_name}; list it \
as fallible (with its failure) or routed and call it as platform::${name}, or allow it with \
why it cannot fail")
  endif()
endforeach()

read_objects(${SEAM} seam seam_names)
foreach(name IN LISTS seam_names)
  if(name IN_LIST listed)
    string(REPLACE ";" ", " where "${seam_${name}}")
    problem("${name} (${where}): called around the seam; call it as platform::${name}")
  endif()
endforeach()

foreach(name IN LISTS allowed)
  if(NOT name IN_LIST shipped_names AND NOT name IN_LIST seam_names)
    problem("${name}: allowed in ${allow_name}, but no library code calls it; remove it")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST shipped_names)
    problem("${name}: listed in core/platform.h, but no library code calls it; remove it")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "platform calls outside the seam's lists:${problems}")
endif()
list(LENGTH shipped_names count)
message(STATUS "${count} functions imported by library code, each listed or allowed")
