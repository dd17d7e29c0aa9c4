cmake_minimum_required(VERSION 3.25)
# Compiles SOURCE (which only includes ausrvc.hpp) with -DCXX at C++14 and C++11 and as C with
# -DC: each must fail with exactly one error, the header's own message; at C++17 and C++20 it
# must compile cleanly. CORO_SOURCE (which only includes ausrvc_coro.hpp) must compile cleanly
# at C++20 and fail with its own one message at C++17.
function(compile source expect_ok message)
  execute_process(COMMAND ${ARGN} -fsyntax-only -Wall -Wextra -I${INCLUDE} ${source}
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

compile(${SOURCE} TRUE "" ${CXX} -std=c++17)
compile(${SOURCE} TRUE "" ${CXX} -std=c++20)
compile(${SOURCE} FALSE "ausrvc.hpp needs C\\+\\+17 or later" ${CXX} -std=c++14)
compile(${SOURCE} FALSE "ausrvc.hpp needs C\\+\\+17 or later" ${CXX} -std=c++11)
compile(${SOURCE} FALSE "ausrvc.hpp is the C\\+\\+ layer; C programs include ausrvc.h" ${C} -x c -std=c11)
compile(${CORO_SOURCE} TRUE "" ${CXX} -std=c++20)
compile(${CORO_SOURCE} FALSE "ausrvc_coro.hpp needs C\\+\\+20" ${CXX} -std=c++17)
