# The C examples of README.md, each compiled on its own with the project's warnings, so that
# what a reader copies builds without a warning. Every ```c block becomes one source file,
# after #include <ausrvc.h> and <string.h>; nothing is linked or run.

set(_ausrvc_readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ausrvc_readme})
file(READ ${_ausrvc_readme} _ausrvc_text)

set(_ausrvc_examples "")
set(_ausrvc_count 0)
set(_ausrvc_open "```c\n")
string(LENGTH "${_ausrvc_open}" _ausrvc_open_length)
while(TRUE)
  string(FIND "${_ausrvc_text}" "${_ausrvc_open}" _ausrvc_at)
  if(_ausrvc_at EQUAL -1)
    break()
  endif()
  math(EXPR _ausrvc_at "${_ausrvc_at} + ${_ausrvc_open_length}")
  string(SUBSTRING "${_ausrvc_text}" ${_ausrvc_at} -1 _ausrvc_text)
  string(FIND "${_ausrvc_text}" "\n```" _ausrvc_end)
  if(_ausrvc_end EQUAL -1)
    message(FATAL_ERROR "README.md: a ```c block has no end")
  endif()
  string(SUBSTRING "${_ausrvc_text}" 0 ${_ausrvc_end} _ausrvc_code)
  string(SUBSTRING "${_ausrvc_text}" ${_ausrvc_end} -1 _ausrvc_text)
  math(EXPR _ausrvc_count "${_ausrvc_count} + 1")
  set(_ausrvc_file ${PROJECT_BINARY_DIR}/readme-examples/example_${_ausrvc_count}.c)
  file(CONFIGURE OUTPUT ${_ausrvc_file} @ONLY
    CONTENT "/* README.md, C example ${_ausrvc_count} */\n#include <ausrvc.h>\n#include <string.h>\n\n${_ausrvc_code}\n")
  list(APPEND _ausrvc_examples ${_ausrvc_file})
endwhile()
if(_ausrvc_count EQUAL 0)
  message(FATAL_ERROR "README.md holds no C example")
endif()

add_library(ausrvc_readme_examples OBJECT ${_ausrvc_examples})
target_include_directories(ausrvc_readme_examples PRIVATE ${PROJECT_SOURCE_DIR}/include)

unset(_ausrvc_readme)
unset(_ausrvc_text)
unset(_ausrvc_examples)
unset(_ausrvc_count)
unset(_ausrvc_code)
unset(_ausrvc_file)
