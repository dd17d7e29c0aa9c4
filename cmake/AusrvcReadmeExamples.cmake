# The C and C++ examples of README.md, each compiled on its own with the project's warnings,
# so that what a reader copies builds without a warning. Every ```c block becomes one C
# source, after #include <ausrvc.h> and <string.h>; every ```cpp block one C++17 source as it
# stands, so it must include all it uses, and it is held to the strict warnings a C++
# consumer may use (the headers are included with -I, as pkg-config gives them). Nothing is
# linked or run.

set(_ausrvc_readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ausrvc_readme})
file(READ ${_ausrvc_readme} _ausrvc_text)

# Writes each block fenced as ```<language> to example_<n>.<extension>, after `prelude`;
# the files go to the list named by `out`.
function(_ausrvc_readme_blocks language extension prelude out)
  set(text "${_ausrvc_text}")
  set(files "")
  set(count 0)
  set(open "```${language}\n")
  string(LENGTH "${open}" open_length)
  while(TRUE)
    string(FIND "${text}" "${open}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR at "${at} + ${open_length}")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" "\n```" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "README.md: a ```${language} block has no end")
    endif()
    string(SUBSTRING "${text}" 0 ${end} code)
    string(SUBSTRING "${text}" ${end} -1 text)
    math(EXPR count "${count} + 1")
    set(file ${PROJECT_BINARY_DIR}/readme-examples/example_${count}.${extension})
    file(CONFIGURE OUTPUT ${file} @ONLY
      CONTENT "/* README.md, ${language} example ${count} */\n${prelude}\n${code}\n")
    list(APPEND files ${file})
  endwhile()
  if(count EQUAL 0)
    message(FATAL_ERROR "README.md holds no ${language} example")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

_ausrvc_readme_blocks(c c "#include <ausrvc.h>\n#include <string.h>\n" _ausrvc_c_examples)
_ausrvc_readme_blocks(cpp cpp "" _ausrvc_cpp_examples)

add_library(ausrvc_readme_examples OBJECT ${_ausrvc_c_examples})
target_include_directories(ausrvc_readme_examples PRIVATE ${PROJECT_SOURCE_DIR}/include)

add_library(ausrvc_readme_cpp_examples OBJECT ${_ausrvc_cpp_examples})
target_include_directories(ausrvc_readme_cpp_examples PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_features(ausrvc_readme_cpp_examples PRIVATE cxx_std_17)
if(NOT MSVC)
  target_compile_options(ausrvc_readme_cpp_examples PRIVATE
    -Wold-style-cast -Wconversion -Wsign-conversion
    $<$<CXX_COMPILER_ID:GNU>:-Wuseless-cast>)
endif()

unset(_ausrvc_readme)
unset(_ausrvc_text)
unset(_ausrvc_c_examples)
unset(_ausrvc_cpp_examples)
