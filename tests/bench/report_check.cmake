# The report's verdicts, on result lines made up for the purpose: a row that misses a goal
# (either of two) or failed is marked and listed, a strict report or range of such a run
# ends with status 3, and a run that meets every goal passes a strict report. Run with
#   cmake -DREPORT=<ausrvc_portable_bench> -DWORK=<folder> -P report_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# One result line: name, unit, baseline, goal, its value, second goal, its value, Windows
# cost, repetitions, failed, library median and spread, baseline median and spread, ratio
# median and spread, above (median), total.
function(result_line out name goal value also alsoValue failed library baseline ratio above)
  set(${out} "${name}\tns/item\traw\t${goal}\t${value}\t${also}\t${alsoValue}\t1300\t5\t${failed}\t${library}\t0.1\t${baseline}\t0.1\t${ratio}\t0.1\t${above}\t0\n" PARENT_SCOPE)
endfunction()

result_line(met "row that meets both goals" cost 1.5 above 100 0 120 100 1.2 20)
result_line(missedAbove "row that misses its second goal" cost 1.5 above 100 0 680 500 1.36 180)
result_line(information "row for information" none 0 none 0 0 50 40 1.25 10)
result_line(failed "row that failed" speed 0.95 none 0 1 0 0 0 0)
result_line(slow "row that misses its speed" speed 0.95 none 0 0 110 100 0.91 10)
file(WRITE ${WORK}/run1.tsv "${met}${missedAbove}${information}${failed}${slow}")
file(WRITE ${WORK}/good.tsv "${met}${information}")
result_line(meetsNow "row that misses its second goal" cost 1.5 above 100 0 150 100 1.4 50)  # met here
file(WRITE ${WORK}/run2.tsv "${met}${meetsNow}")

function(run expected what)
  execute_process(COMMAND ${REPORT} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: status ${status}, expected ${expected}\n${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_line output pattern what)
  string(REGEX MATCH "(^|\n)${pattern}" found "${output}")
  if(NOT found)
    message(FATAL_ERROR "${what}: no line matching \"${pattern}\" in\n${output}")
  endif()
endfunction()

run(0 "report" report ${WORK}/run1.json ${WORK}/run1.tsv)
expect_line("${output}" "  row that meets both goals +ns/item .* met " "a met row")
expect_line("${output}" "! row that misses its second goal +ns/item .*cost <= 1.50, above <= 100 +MISSED"
            "a row missed by its second goal")
expect_line("${output}" "  row for information .* - +raw" "an information row")
expect_line("${output}" "! row that failed .*FAILED" "a failed row")
expect_line("${output}" "! row that misses its speed .*MISSED" "a row missed by its goal")
expect_line("${output}" "Goals: 3 of 4 MISSED:" "the count of missed goals")
expect_line("${output}" "! row that misses its second goal: above 180.0 against above <= 100"
            "the listed miss")
expect_line("${output}" "  row that meets both goals +ns/item +120.0 +100.0 +20.00 +9.2% +1.5%"
            "the row in Windows terms")
file(READ ${WORK}/run1.json json)
foreach(pair "row that meets both goals.*\"met\": true" "row that misses its second goal.*\"met\": false"
             "row for information.*\"met\": null" "row that failed.*\"failed\": true")
  if(NOT json MATCHES "${pair}")
    message(FATAL_ERROR "run1.json: nothing matches \"${pair}\" in\n${json}")
  endif()
endforeach()

run(3 "strict report of a run with misses" report --strict ${WORK}/strict.json ${WORK}/run1.tsv)
run(0 "strict report of a run that meets every goal" report --strict ${WORK}/good.json ${WORK}/good.tsv)
expect_line("${output}" "Goals: all 1 met." "a run without misses")

run(0 "report of the second run" report ${WORK}/run2.json ${WORK}/run2.tsv)
run(3 "strict ranges over runs with a miss" ranges --strict ${WORK}/run1.json ${WORK}/run2.json)
expect_line("${output}" "  row that meets both goals +cost <= 1.50, above <= 100 +1.20, 20.00 +2 of 2"
            "the range of a row met in both runs")
expect_line("${output}" "! row that misses its second goal +cost <= 1.50, above <= 100 +1.36 to 1.40, 50.00 to 180.0 +1 of 2"
            "the range of a row missed in one run")
run(0 "ranges" ranges ${WORK}/run2.json ${WORK}/run2.json)
