cmake_minimum_required(VERSION 3.25)
# Compiles SOURCE (which only includes ausrvc.hpp) with -DCXX at C++14 and C++11 and as C with
# -DC: each must fail with exactly one error, the header's own message; at C++17 it must
# compile cleanly.
function(compile expect_ok message)
  execute_process(COMMAND ${ARGN} -fsyntax-only -I${INCLUDE} ${SOURCE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  string(REGEX MATCHALL "error:" errors "${text}")
  list(LENGTH errors count)
  if(expect_ok)
    if(NOT rc EQUAL 0 OR NOT text STREQUAL "")
      message(FATAL_ERROR "${ARGN}: expected a clean compile, got:\n${text}")
    endif()
  elseif(rc EQUAL 0 OR NOT count EQUAL 1 OR NOT text MATCHES "${message}")
    message(FATAL_ERROR "${ARGN}: expected one error \"${message}\", got (${rc}):\n${text}")
  endif()
endfunction()

compile(TRUE "" ${CXX} -std=c++17 -Wall -Wextra)
compile(FALSE "ausrvc.hpp needs C\\+\\+17 or later" ${CXX} -std=c++14)
compile(FALSE "ausrvc.hpp needs C\\+\\+17 or later" ${CXX} -std=c++11)
compile(FALSE "ausrvc.hpp is the C\\+\\+ layer; C programs include ausrvc.h" ${C} -x c -std=c11)
