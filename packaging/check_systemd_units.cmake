# SPDX-License-Identifier: MIT
# Checks the systemd --user units of packaging/systemd/ with systemd-analyze verify, the
# example's program replaced by the one just built. Run with -DSOURCE=... -DPROGRAM=...
# -DWORK=... -DANALYZE=...
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/units" "${WORK}/runtime")
foreach(unit varnolet-sync.service varnolet-sync.timer)
  file(READ "${SOURCE}/${unit}" text)
  string(REPLACE "/usr/bin/varnolet-db" "${PROGRAM}" text "${text}")
  # The manual page is checked by the install test; here it is not installed.
  string(REGEX REPLACE "\nDocumentation=[^\n]*" "" text "${text}")
  file(WRITE "${WORK}/units/${unit}" "${text}")
endforeach()
file(CHMOD "${WORK}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${WORK}/runtime
          ${ANALYZE} --user verify ${WORK}/units/varnolet-sync.timer
          ${WORK}/units/varnolet-sync.service
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify failed (${status}):\n${out}${err}")
endif()
