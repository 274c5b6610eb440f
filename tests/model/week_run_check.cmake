# One built-in 7-day run of a vector kernel by bench/week_run: its log and its
# final state must be the references' bytes. The kernel is SIMDe's emulation of
# SET where this processor lacks the set, else the real one, so that the run is
# never left out.
#   cmake -DWEEK_RUN=<program> -DSET=avx2|avx512 -DVARIANT=time|classic -DDATA=<tests/data> -DWORKDIR=<dir> -P week_run_check.cmake
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(log "${WORKDIR}/log.txt")
set(final "${WORKDIR}/final.csv")
execute_process(COMMAND "${WEEK_RUN}" ${SET}-simde ${VARIANT} "${log}" "${final}" RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 2 AND err MATCHES "has no kernel")
  execute_process(COMMAND "${WEEK_RUN}" ${SET} ${VARIANT} "${log}" "${final}" RESULT_VARIABLE code
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "week_run ${SET} ${VARIANT} exited with ${code}: ${err}")
endif()
message(STATUS "${out}")
foreach(pair "${log};${DATA}/reference-${VARIANT}.log" "${final};${DATA}/final-${VARIANT}.csv")
  list(GET pair 0 written)
  list(GET pair 1 reference)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${written}" "${reference}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${out}: ${written} differs from ${reference}")
  endif()
endforeach()
