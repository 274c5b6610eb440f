# Runs quorvel-batch once as a process in a fresh working folder and checks
# its exit code, its standard error, what became of the log there and that
# nothing else was left there.
#
#   -DPROGRAM=<exe> [-DEMULATOR=<wine-run>] -DWORKDIR=<folder> -DARGS=<a|b|c>
#   -DEXPECT_EXIT=<code> [-DEXPECT_STDERR=<regex>] [-DSTDERR_LINES=<n>]
#   [-DEXPECT_STDOUT=<regex>] [-DSTDOUT_EQUALS=<file>]  its standard output, byte for byte
#   [-DINPUT=<file>]          what standard input reads [nothing]
#   -DEXPECT_LOG=absent|unchanged|written|<file with the expected log>
#   [-DEXPECT_ENTRIES=<a|b>]  what the folder holds besides the log [nothing]
#   [-DEXPECT_FILES=<a|b>]    files below the folder that must be there
#   [-DEXPECT_FINAL=<file>]   the final state: "time,T", then "cell,a,b,c,p" and a
#                             row per cell, which the run's final.csv (--profiles)
#                             and the simulated time it reports must equal

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(log "${WORKDIR}/ccdata_temp_result.txt")
set(previous "a previous run's result\n")
if(EXPECT_LOG STREQUAL "unchanged")
  file(WRITE "${log}" "${previous}")
endif()

string(REPLACE "|" ";" args "${ARGS}")
set(streams OUTPUT_VARIABLE out)
# Beside the folder, whose entries are checked.
set(stdout_file "${WORKDIR}.stdout")
if(DEFINED STDOUT_EQUALS)
  set(streams OUTPUT_FILE "${stdout_file}")
endif()
if(DEFINED INPUT)
  list(APPEND streams INPUT_FILE "${INPUT}")
endif()
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" ${args}
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE exit_code
  ${streams}
  ERROR_VARIABLE err
  TIMEOUT 600)
if(DEFINED STDOUT_EQUALS)
  file(READ "${stdout_file}" out)
endif()

set(failures "")
if(NOT exit_code STREQUAL "${EXPECT_EXIT}")
  string(APPEND failures "exit code ${exit_code}, expected ${EXPECT_EXIT}\n")
endif()
# The pattern's $ is the end of the message, before its line break.
string(REGEX REPLACE "\n$" "" message "${err}")
if(DEFINED EXPECT_STDERR AND NOT message MATCHES "${EXPECT_STDERR}")
  string(APPEND failures "standard error does not match '${EXPECT_STDERR}'\n")
endif()
if(DEFINED STDERR_LINES)
  string(REGEX MATCHALL "\n" breaks "${err}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL STDERR_LINES)
    string(APPEND failures "standard error has ${lines} lines, expected ${STDERR_LINES}\n")
  endif()
endif()
if(DEFINED EXPECT_STDOUT AND NOT out MATCHES "${EXPECT_STDOUT}")
  string(APPEND failures "standard output does not match '${EXPECT_STDOUT}'\n")
endif()
if(DEFINED STDOUT_EQUALS)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${stdout_file}" "${STDOUT_EQUALS}"
    RESULT_VARIABLE differs)
  if(differs)
    string(APPEND failures "standard output differs from ${STDOUT_EQUALS}\n")
  endif()
  file(REMOVE "${stdout_file}")
endif()

if(EXPECT_LOG STREQUAL "absent")
  if(EXISTS "${log}")
    string(APPEND failures "a log was created\n")
  endif()
elseif(EXPECT_LOG STREQUAL "unchanged")
  file(READ "${log}" content)
  if(NOT content STREQUAL previous)
    string(APPEND failures "the existing log was changed\n")
  endif()
elseif(EXPECT_LOG STREQUAL "written")
  if(NOT EXISTS "${log}")
    string(APPEND failures "no log was written\n")
  endif()
else()
  if(NOT EXISTS "${log}")
    string(APPEND failures "no log was written\n")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${log}" "${EXPECT_LOG}" RESULT_VARIABLE differs)
    if(differs)
      string(APPEND failures "the log differs from ${EXPECT_LOG}\n")
    endif()
  endif()
endif()

# Every amount is written exactly (%.17g), so equal texts are equal doubles.
if(DEFINED EXPECT_FINAL)
  cmake_policy(SET CMP0007 NEW)  # a list of rows keeps its empty last one
  file(READ "${EXPECT_FINAL}" reference)
  string(REGEX MATCH "^time,([^\n]*)\n" time_line "${reference}")
  set(final_time "${CMAKE_MATCH_1}")
  string(REPLACE "${time_line}" "" reference "${reference}")
  if(NOT EXISTS "${WORKDIR}/final.csv")
    string(APPEND failures "no final.csv was written\n")
  else()
    file(READ "${WORKDIR}/final.csv" profiles)
    string(REPLACE "cell,position_m,a,b,c,p,theta\n" "cell,a,b,c,p\n" state "${profiles}")
    string(REGEX REPLACE "([0-9]+),[^,\n]*,([^,\n]*),([^,\n]*),([^,\n]*),([^,\n]*),[^\n]*\n" "\\1,\\2,\\3,\\4,\\5\n"
      state "${state}")
    if(NOT state STREQUAL reference)
      string(REPLACE "\n" ";" state_rows "${state}")
      string(REPLACE "\n" ";" reference_rows "${reference}")
      foreach(row IN LISTS reference_rows)
        list(POP_FRONT state_rows found_row)
        if(NOT row STREQUAL found_row)
          string(APPEND failures "the final state differs from ${EXPECT_FINAL}: '${found_row}', expected '${row}'\n")
          break()
        endif()
      endforeach()
    endif()
  endif()
  if(NOT out MATCHES "\\(${final_time} s\\)")
    string(APPEND failures "the run does not report the simulated time ${final_time} s of ${EXPECT_FINAL}\n")
  endif()
endif()

string(REPLACE "|" ";" entries "${EXPECT_ENTRIES}")
if(NOT EXPECT_LOG STREQUAL "absent")
  list(APPEND entries ccdata_temp_result.txt)
endif()
list(SORT entries)
file(GLOB found RELATIVE "${WORKDIR}" "${WORKDIR}/*")
list(SORT found)
if(NOT found STREQUAL entries)
  string(APPEND failures "the folder holds '${found}', expected '${entries}'\n")
endif()
string(REPLACE "|" ";" files "${EXPECT_FILES}")
foreach(path IN LISTS files)
  if(NOT EXISTS "${WORKDIR}/${path}")
    string(APPEND failures "${path} was not written\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "quorvel-batch ${ARGS}\n${failures}--- stdout:\n${out}--- stderr:\n${err}")
endif()
file(REMOVE_RECURSE "${WORKDIR}")
