# cmake -DGROFF=... -DCOL=... -DINPUT=page.1 -DOUTPUT=page.txt -P render_manual.cmake
# The manual page as plain text: no overstrikes, no escape sequences.
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c ${INPUT}
  COMMAND ${COL} -bx
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULTS_VARIABLE results
  ERROR_VARIABLE errors)
if(NOT results MATCHES "^0;0$" OR NOT errors STREQUAL "")
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "rendering ${INPUT} failed (${results}): ${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
