# Helpers of the seam checks (included by them).

# The first group of every match of <regex> in <text>, into <out>.
function(ausrvc_match_groups regex text out)
  string(REGEX MATCHALL "${regex}" matches "${text}")
  set(groups "")
  foreach(match IN LISTS matches)
    string(REGEX MATCH "${regex}" match "${match}")
    list(APPEND groups ${CMAKE_MATCH_1})
  endforeach()
  set(${out} ${groups} PARENT_SCOPE)
endfunction()

# The platform calls that core/platform.h lists:
#   ausrvc_platform_calls(<source dir> <fallible var> <routed var>)
function(ausrvc_platform_calls source_dir fallible_var routed_var)
  file(READ ${source_dir}/core/platform.h text)
  foreach(kind FALLIBLE ROUTED)
    # The list: the #define line and every line after it that ends in a backslash, and one.
    if(NOT text MATCHES "#define AUSRVC_${kind}_CALLS\\(X\\)[^\n]*\\\\(\n([^\n]*\\\\\n)*[^\n]*)")
      message(FATAL_ERROR "core/platform.h: no AUSRVC_${kind}_CALLS list")
    endif()
    ausrvc_match_groups("\n +X\\(([A-Za-z_0-9]+)[,)]" "${CMAKE_MATCH_1}" ${kind})
  endforeach()
  list(LENGTH FALLIBLE fallible)
  list(LENGTH ROUTED routed)
  if(fallible LESS 30 OR routed LESS 8)
    message(FATAL_ERROR
      "core/platform.h: read only ${fallible} fallible and ${routed} routed calls")
  endif()
  set(${fallible_var} ${FALLIBLE} PARENT_SCOPE)
  set(${routed_var} ${ROUTED} PARENT_SCOPE)
endfunction()
