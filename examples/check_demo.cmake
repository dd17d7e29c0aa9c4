# Runs the sample host in its directory and checks that it exits with 0 and that its summary
# reports every step passed. -DEMULATOR (empty on Windows) -DHOST -DDIR.
execute_process(COMMAND ${EMULATOR} ${HOST}
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 100)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the sample host exited with ${rc}")
endif()
if(NOT out MATCHES "summary: ([0-9]+) of ([0-9]+) steps passed")
  message(FATAL_ERROR "the sample host printed no summary")
endif()
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_2 LESS 10)
  message(FATAL_ERROR "not every step passed: ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2}")
endif()
foreach(step startup workers hand-over messages timers profiles addresses plug-ins teardown shutdown)
  if(NOT out MATCHES "\n  ${step} +ok ")
    message(FATAL_ERROR "step ${step} did not pass")
  endif()
endforeach()
