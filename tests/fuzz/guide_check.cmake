# The table of the "Fuzzing" section of a page of the guide (one target in backticks at the
# start of each row) against the build's list of fuzz targets. Run with
#   cmake -DPAGE=<docs/tests.md> -DTARGETS=<build>/fuzz-targets.txt -P guide_check.cmake
file(STRINGS ${TARGETS} built)
list(FILTER built EXCLUDE REGEX "^$")
if(NOT built)
  message(FATAL_ERROR "${TARGETS} lists no fuzz target")
endif()

get_filename_component(page_name ${PAGE} NAME)
file(READ ${PAGE} text)
if(NOT text MATCHES "\n(#+) Fuzzing\n")
  message(FATAL_ERROR "${page_name} has no \"Fuzzing\" section")
endif()
string(FIND "${text}" "${CMAKE_MATCH_0}" at)
math(EXPR at "${at} + 1")
string(SUBSTRING "${text}" ${at} -1 text)
string(REGEX REPLACE "\n#.*" "" section "${text}")  # up to the next heading
string(REGEX MATCHALL "\n\\| `[A-Za-z0-9_]+` \\|" rows "${section}")
set(listed "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n\\| `([A-Za-z0-9_]+)` \\|$" "\\1" name "${row}")
  list(APPEND listed ${name})
endforeach()

set(missing ${built})
list(REMOVE_ITEM missing ${listed})
set(extra ${listed})
list(REMOVE_ITEM extra ${built})
list(REMOVE_DUPLICATES listed)
if(missing OR extra OR NOT listed)
  list(JOIN built " " built_text)
  list(JOIN listed " " listed_text)
  message(FATAL_ERROR "${page_name}'s fuzz targets are not the build's:\n"
    "  built, not in ${page_name}: ${missing}\n"
    "  in ${page_name}, not built: ${extra}\n"
    "  ${page_name}: ${listed_text}\n  build:  ${built_text}")
endif()
message("${page_name} and ${TARGETS} list the same fuzz targets: ${listed}")
