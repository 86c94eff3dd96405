# SPDX-License-Identifier: MIT
# Renders each manual page in PAGES as man shows it, with groff's warnings on: any warning
# or an empty page fails.
foreach(page ${PAGES})
  execute_process(COMMAND man --warnings -E UTF-8 -l -Tutf8 -Z ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}: man says (status ${result}):\n${warnings}")
  endif()
  if(NOT output MATCHES "SYNOPSIS|USAGE|DESCRIPTION")
    message(FATAL_ERROR "${page} renders without its sections")
  endif()
endforeach()
