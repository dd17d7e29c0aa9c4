# The project version is the DLL's version. The header's version macros must agree with it
# (checked at every configure), and the version resource is generated from it.

file(STRINGS ${PROJECT_SOURCE_DIR}/include/ausrvc.h _ausrvc_version_lines
  REGEX "^#define AUSRVC_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(part MAJOR MINOR PATCH STRING)
  set(_ausrvc_header_${part} "")
  foreach(line IN LISTS _ausrvc_version_lines)
    if(line MATCHES "^#define AUSRVC_VERSION_${part} +\"?([0-9.]+)\"?$")
      set(_ausrvc_header_${part} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
set(_ausrvc_project_STRING ${PROJECT_VERSION})
foreach(part MAJOR MINOR PATCH)
  set(_ausrvc_project_${part} ${PROJECT_VERSION_${part}})
endforeach()
foreach(part MAJOR MINOR PATCH STRING)
  if(NOT _ausrvc_header_${part} STREQUAL _ausrvc_project_${part})
    message(FATAL_ERROR "include/ausrvc.h: AUSRVC_VERSION_${part} is "
      "'${_ausrvc_header_${part}}', the project version says '${_ausrvc_project_${part}}'")
  endif()
endforeach()

# The import libraries are made from ausrvc.def; they must name the DLL that is built.
set(AUSRVC_DLL_NAME ausrvc.dll)
file(STRINGS ${PROJECT_SOURCE_DIR}/ausrvc.def _ausrvc_def_library REGEX "^LIBRARY ")
if(NOT _ausrvc_def_library STREQUAL "LIBRARY ${AUSRVC_DLL_NAME}")
  message(FATAL_ERROR "ausrvc.def: the LIBRARY line must read 'LIBRARY ${AUSRVC_DLL_NAME}'")
endif()

if(WIN32)
  enable_language(RC)
  set(AUSRVC_VERSION_RC ${PROJECT_BINARY_DIR}/version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/core/version.rc.in ${AUSRVC_VERSION_RC} @ONLY)
endif()
