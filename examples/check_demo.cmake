cmake_minimum_required(VERSION 3.25)
# Runs a sample host and checks its exit code and summary. -DEMULATOR (empty on Windows)
# -DHOST -DDIR, -DKIND (full: host.exe and cpp_host.exe, which run the same steps; c: the
# smaller C host) and -DMODE:
#   complete  in the demo directory: exit 0, every step passed, the numbers it prints
#             explained
#   broken    in a copy without the default profile and one plug-in: exit 1, exactly the
#             steps that need them reported as failed, each saying which file was missing
if(MODE STREQUAL "broken")
  set(work ${DIR}-broken)
  file(REMOVE_RECURSE ${work})
  file(COPY ${DIR}/ DESTINATION ${work} PATTERN device.scr EXCLUDE)
  file(REMOVE ${work}/auvdc.dat ${work}/beta.dev)
  get_filename_component(name ${HOST} NAME)
  set(HOST ${work}/${name})
  set(DIR ${work})
endif()

execute_process(COMMAND ${EMULATOR} ${HOST}
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 100)
message("${out}${err}")
if(NOT out MATCHES "summary: ([0-9]+) of ([0-9]+) steps passed")
  message(FATAL_ERROR "the sample host printed no summary")
endif()
set(passed ${CMAKE_MATCH_1})
set(steps ${CMAKE_MATCH_2})

if(KIND STREQUAL "c")
  set(all startup worker hand-over timers profiles plug-ins teardown shutdown)
else()
  set(all startup workers hand-over messages timers profiles addresses plug-ins teardown shutdown)
endif()
if(MODE STREQUAL "broken")
  set(failing profiles plug-ins)
  set(expected_rc 1)
  # Lines that must appear: step, then text.
  set(lines
    profiles "why: auvdc.dat was not found beside ausrvc.dll, at [^\n]*auvdc.dat"
    plug-ins "why: auvdc.dat was not found beside ausrvc.dll")
  if(NOT KIND STREQUAL "c")
    list(APPEND lines plug-ins
      "why: found alpha.dev beside ausrvc.dll, where the demo lays out alpha.dev and beta.dev")
  endif()
elseif(KIND STREQUAL "c")
  set(failing)
  set(expected_rc 0)
  set(lines
    worker "answered 42 to 20 \\+ 22"
    hand-over "job came back to main as 42"
    timers "its block was released before the stop returned"
    plug-ins "2 plug-in\\(s\\) found, loaded, called and freed"
    shutdown "2 block\\(s\\) freed by release functions, 0 still allocated")
else()
  set(failing)
  set(expected_rc 0)
  set(lines
    workers "serving instance 101"
    hand-over "handing hop 1 to instance 101 \\(bound to worker A\\)"
    addresses "protocol 17 \\(UDP\\), port 161 \\(SNMP\\)"
    addresses "protocol 1000 \\(IPX\\), socket 0x900F \\(SNMP over IPX\\)"
    addresses "family 0x9707 \\(AUSRVC_AF_PORT, a local port\\)")
endif()
while(lines)
  list(POP_FRONT lines step text)
  if(NOT out MATCHES "\\] ${step} +[^\n]*${text}")
    message(FATAL_ERROR "the ${step} step printed no line matching '${text}'")
  endif()
endwhile()
if(NOT rc STREQUAL expected_rc)
  message(FATAL_ERROR "the sample host exited with ${rc}, expected ${expected_rc}")
endif()
list(LENGTH all count)
list(LENGTH failing failing_count)
math(EXPR expected_passed "${count} - ${failing_count}")
if(NOT steps EQUAL count OR NOT passed EQUAL expected_passed)
  message(FATAL_ERROR "${passed} of ${steps} steps passed, expected ${expected_passed} of ${count}")
endif()
foreach(step IN LISTS all)
  set(verdict "ok")
  if(step IN_LIST failing)
    set(verdict "FAILED")
  endif()
  if(NOT out MATCHES "\n  ${step} +${verdict} ")
    message(FATAL_ERROR "step ${step} is not reported ${verdict}")
  endif()
endforeach()
