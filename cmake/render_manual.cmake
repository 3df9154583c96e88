# cmake -DGROFF=... -DCOL=... -DINPUT=page.1 -DOUTPUT=page.txt [-DWORDS=ON] [-DCRLF=ON]
#   -P render_manual.cmake
# The manual page as plain text: no overstrikes, no escape sequences. WORDS puts each paragraph
# on one line, unhyphenated, for a test to find its words in; CRLF gives Windows line ends.
set(options "")
if(WORDS)
  set(options -rLL=5000n -rHY=0)
endif()
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-c ${options} ${INPUT}
  COMMAND ${COL} -bx
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULTS_VARIABLE results
  ERROR_VARIABLE errors)
if(NOT results MATCHES "^0;0$" OR NOT errors STREQUAL "")
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "rendering ${INPUT} failed (${results}): ${errors}")
endif()
if(CRLF)
  file(READ ${OUTPUT}.tmp text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUTPUT}.tmp "${text}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
