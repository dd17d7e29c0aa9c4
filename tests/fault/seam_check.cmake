# Every platform call that core/platform.h lists is made through the seam: library code
# writes platform::Name(...), never Name(...) on its own. Run with
#   cmake -DSOURCE_DIR=<tree> -P seam_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/platform_calls.cmake)
ausrvc_platform_calls(${SOURCE_DIR} fallible routed)
set(names ${fallible} ${routed})
list(LENGTH names count)

file(GLOB_RECURSE sources
  ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/sys/*.cpp ${SOURCE_DIR}/sys/*.h
  ${SOURCE_DIR}/timers/*.cpp ${SOURCE_DIR}/timers/*.h ${SOURCE_DIR}/config/*.cpp
  ${SOURCE_DIR}/config/*.h ${SOURCE_DIR}/plugin/*.cpp ${SOURCE_DIR}/plugin/*.h
  ${SOURCE_DIR}/addr/*.cpp ${SOURCE_DIR}/addr/*.h)
list(FILTER sources EXCLUDE REGEX "core/platform(_seam)?\\.(h|cpp)$")
set(direct)
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    foreach(name IN LISTS names)
      string(REPLACE "platform::${name}(" "" code "${code}")
      if(code MATCHES "(^|[^A-Za-z0-9_])${name}\\(")
        list(APPEND direct "${source}:${number}: ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(direct)
  string(REPLACE ";" "\n  " direct "${direct}")
  message(FATAL_ERROR "platform calls made around the seam:\n  ${direct}")
endif()
message(STATUS "${count} platform calls, every one made through the seam")
