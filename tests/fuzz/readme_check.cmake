# The table of the README's "Fuzzing" section (one target in backticks at the start of each
# row) against the build's list of fuzz targets. Run with
#   cmake -DREADME=<README.md> -DTARGETS=<build>/fuzz-targets.txt -P readme_check.cmake
file(STRINGS ${TARGETS} built)
list(FILTER built EXCLUDE REGEX "^$")
if(NOT built)
  message(FATAL_ERROR "${TARGETS} lists no fuzz target")
endif()

file(READ ${README} text)
string(FIND "${text}" "\n### Fuzzing\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md has no \"### Fuzzing\" section")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(SUBSTRING "${text}" 1 -1 text)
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
  message(FATAL_ERROR "README.md's fuzz targets are not the build's:\n"
    "  built, not in the README: ${missing}\n"
    "  in the README, not built: ${extra}\n"
    "  README: ${listed_text}\n  build:  ${built_text}")
endif()
message("README.md and ${TARGETS} list the same fuzz targets: ${listed}")
