# The C and C++ examples of README.md, each compiled on its own with the project's warnings,
# so that what a reader copies builds without a warning. Every ```c block becomes one source
# file, after #include <ausrvc.h> and <string.h>; every ```cpp block one as written, compiled
# as C++17, or as C++20 when it includes ausrvc_coro.hpp, held to the strict warnings a C++
# consumer may use. Nothing is linked or run.

set(_ausrvc_readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ausrvc_readme})
file(READ ${_ausrvc_readme} _ausrvc_readme_text)

# The blocks opened by ```<language>; each file gets `prelude` before the block's code.
function(_ausrvc_readme_blocks language extension prelude out)
  set(text "${_ausrvc_readme_text}")
  set(open "```${language}\n")
  string(LENGTH "${open}" open_length)
  set(files "")
  set(count 0)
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
    set(file ${PROJECT_BINARY_DIR}/readme-examples/example_${language}_${count}.${extension})
    file(CONFIGURE OUTPUT ${file} @ONLY
      CONTENT "/* README.md, ${language} example ${count} */\n${prelude}${code}\n")
    list(APPEND files ${file})
  endwhile()
  if(count EQUAL 0)
    message(FATAL_ERROR "README.md holds no ${language} example")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

_ausrvc_readme_blocks(c c "#include <ausrvc.h>\n#include <string.h>\n\n" _ausrvc_c_examples)
_ausrvc_readme_blocks(cpp cpp "" _ausrvc_cpp_examples)

add_library(ausrvc_readme_examples OBJECT ${_ausrvc_c_examples})
target_include_directories(ausrvc_readme_examples PRIVATE ${PROJECT_SOURCE_DIR}/include)

set(_ausrvc_cpp17 "")
set(_ausrvc_cpp20 "")
foreach(file IN LISTS _ausrvc_cpp_examples)
  file(READ ${file} code)
  if(code MATCHES "ausrvc_coro\\.hpp")
    list(APPEND _ausrvc_cpp20 ${file})
  else()
    list(APPEND _ausrvc_cpp17 ${file})
  endif()
endforeach()
foreach(standard 17 20)
  if(_ausrvc_cpp${standard})
    add_library(ausrvc_readme_examples_cpp${standard} OBJECT ${_ausrvc_cpp${standard}})
    target_include_directories(ausrvc_readme_examples_cpp${standard} PRIVATE
      ${PROJECT_SOURCE_DIR}/include)
    set_target_properties(ausrvc_readme_examples_cpp${standard} PROPERTIES
      CXX_STANDARD ${standard})
    # The strict warnings a C++ consumer may use; the headers come in with -I, as
    # pkg-config gives them.
    if(NOT MSVC)
      target_compile_options(ausrvc_readme_examples_cpp${standard} PRIVATE
        -Wold-style-cast -Wconversion -Wsign-conversion
        $<$<CXX_COMPILER_ID:GNU>:-Wuseless-cast>)
    endif()
  endif()
endforeach()

unset(_ausrvc_readme)
unset(_ausrvc_readme_text)
unset(_ausrvc_c_examples)
unset(_ausrvc_cpp_examples)
unset(_ausrvc_cpp17)
unset(_ausrvc_cpp20)
