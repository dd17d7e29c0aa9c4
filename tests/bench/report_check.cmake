# The report's verdicts, on result lines made up for the purpose: a row that misses a goal
# (either of two) or failed is marked and listed, a strict report or range of such a run
# ends with status 3, and a run that meets every goal passes a strict report. The table
# fits 100 columns unless asked for wide, and an earlier run's row times give the expected
# duration of the next. Run with
#   cmake -DREPORT=<ausrvc_portable_bench> -DWORK=<folder> -P report_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# One result line: name, unit, baseline, goal, its value, second goal, its value, Windows
# cost, repetitions, failed, library median and spread, baseline median and spread, ratio
# median and spread, above (median), total, the row's seconds, whether it sets its own
# repetitions. The rows here ran 5 repetitions in 2 s each, the information row its own.
function(result_line out name goal value also alsoValue failed library baseline ratio above)
  set(own 0)
  if(goal STREQUAL "none")
    set(own 1)
  endif()
  set(${out} "${name}\tns/item\traw\t${goal}\t${value}\t${also}\t${alsoValue}\t1300\t5\t${failed}\t${library}\t0.1\t${baseline}\t0.1\t${ratio}\t0.1\t${above}\t0\t2.000\t${own}\n" PARENT_SCOPE)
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

# Every line of the output within 100 columns.
function(expect_narrow output what)
  string(REPLACE "\n" ";" lines "${output}")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    if(length GREATER 100)
      message(FATAL_ERROR "${what}: a line of ${length} columns:\n${line}\nin\n${output}")
    endif()
  endforeach()
endfunction()

# The narrow table: row, library, baseline, unit, ratio, verdict.
run(0 "report" report ${WORK}/run1.json ${WORK}/run1.tsv)
expect_narrow("${output}" "report")
expect_line("${output}" "  row that meets both goals +120.0 +100.0 ns/item +1.20  met\n" "a met row")
expect_line("${output}" "! row that misses its second goal +680.0 +500.0 ns/item +1.36  MISSED\n"
            "a row missed by its second goal")
expect_line("${output}" "  row for information +50.00 +40.00 ns/item +1.25  -\n" "an information row")
expect_line("${output}" "! row that failed +- +- ns/item +-  FAILED\n" "a failed row")
expect_line("${output}" "! row that misses its speed +110.0 +100.0 ns/item +0.910  MISSED\n"
            "a row missed by its goal")
expect_line("${output}" "Goals: 3 of 4 MISSED:" "the count of missed goals")
expect_line("${output}" "! row that misses its second goal: above 180.0 against above <= 100"
            "the listed miss")
expect_line("${output}" "  row that meets both goals +ns/item +20.00 +9.2% +1.5%"
            "the row in Windows terms")

# The wide table: the spreads, the goals and what the baseline is as well.
run(0 "wide report" report --wide ${WORK}/wide.json ${WORK}/run1.tsv)
expect_line("${output}" "  row that meets both goals +ns/item +120.0 +10.0% +100.0 +10.0% +1.20 +10.0%  cost <= 1.50, above <= 100 met +raw"
            "a met row, wide")
expect_line("${output}" "! row that misses its second goal +ns/item .*cost <= 1.50, above <= 100 +MISSED"
            "a row missed by its second goal, wide")
expect_line("${output}" "  row for information .* - +raw" "an information row, wide")
expect_line("${output}" "! row that failed .*FAILED" "a failed row, wide")
expect_line("${output}" "  row that meets both goals +ns/item +120.0 +100.0 +20.00 +9.2% +1.5%"
            "the row in Windows terms, wide")
file(READ ${WORK}/run1.json narrow_json)
file(READ ${WORK}/wide.json wide_json)
if(NOT narrow_json STREQUAL wide_json)
  message(FATAL_ERROR "the JSON of a wide report differs from that of a narrow one")
endif()

# A row name too long for the narrow table is cut to fit; the list of misses goes on over a
# second line rather than past 100 columns.
string(REPEAT "a long row name " 5 long)
result_line(longRow "${long}" cost 1.5 above 100 0 680 500 1.36 180)
file(WRITE ${WORK}/long.tsv "${met}${longRow}")
run(0 "report with a long row name" report ${WORK}/long.json ${WORK}/long.tsv)
expect_narrow("${output}" "report with a long row name")
string(SUBSTRING "${long}" 0 54 cut)
expect_line("${output}" "! ${cut}\\.\\.\\. +680.0 " "the long name, cut")
expect_line("${output}" "! ${long}:\n    above 180.0 against above <= 100" "the long name's miss")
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

# The expected duration from an earlier run: each row's time, scaled to the repetitions it
# will run (the warm-up counting as one more); a row that sets its own keeps its time.
run(0 "estimate" estimate ${WORK}/run2.json 11)
expect_line("${output}" "expected duration: about 8 s for 2 rows " "the estimate of every row")
run(0 "estimate of some rows" estimate ${WORK}/run1.json 11 "information")
expect_line("${output}" "expected duration: about 2 s for 1 row " "the estimate of the information row")
run(0 "estimate at the same repetitions" estimate ${WORK}/run1.json 5)
expect_line("${output}" "expected duration: about 10 s for 5 rows " "the estimate at 5 repetitions")
file(READ ${WORK}/run2.json json)
string(REPLACE "\"seconds\": 2" "\"seconds\": null" json "${json}")
file(WRITE ${WORK}/untimed.json "${json}")
run(1 "estimate from a run without times" estimate ${WORK}/untimed.json 11)
run(1 "estimate of rows the run does not have" estimate ${WORK}/run2.json 11 "no such row")
