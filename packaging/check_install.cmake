# SPDX-License-Identifier: MIT
# Installs the build into PREFIX, checks that every file is where the desktop, man and the
# licence notices expect it, then uninstalls with the uninstall target's script and finds
# PREFIX empty; then a staged install (DESTDIR) as packagers make it. The build's own record
# of the last install is kept as it was.
set(manifest ${BUILD_DIR}/install_manifest.txt)
set(directories ${BUILD_DIR}/install_directories.txt)
foreach(record ${manifest} ${directories})
  if(EXISTS ${record})
    file(RENAME ${record} ${record}.before-test)
  endif()
endforeach()

function(restore_records)
  foreach(record ${manifest} ${directories})
    file(REMOVE ${record})
    if(EXISTS ${record}.before-test)
      file(RENAME ${record}.before-test ${record})
    endif()
  endforeach()
endfunction()

function(fail message)
  restore_records()
  message(FATAL_ERROR "${message}")
endfunction()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  fail("cmake --install failed: ${result}")
endif()
set(expected
    bin/varnolet
    bin/varnolet-db
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/doc/varnolet/LICENSE
    share/doc/varnolet/THIRD-PARTY-NOTICES.md
    share/doc/varnolet/CHANGELOG.md)
if(MAN_PAGES)
  list(APPEND expected share/man/man1/varnolet.1 share/man/man1/varnolet-db.1)
endif()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    fail("missing after install: ${path}")
  endif()
endforeach()
foreach(program varnolet varnolet-db)
  execute_process(COMMAND ${PREFIX}/bin/${program} --version RESULT_VARIABLE result
                  OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    fail("the installed ${program} does not run")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DDIRECTORIES=${directories}
                        -P ${UNINSTALL_SCRIPT}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  fail("uninstall failed: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true ${PREFIX}/*)
if(left OR EXISTS ${PREFIX})
  fail("uninstall left behind: ${PREFIX} ${left}")
endif()

# A packager's staged install into a folder that does not exist yet, as /usr.
set(stage ${PREFIX}-stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}/package
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET TIMEOUT 60)
if(NOT result EQUAL 0)
  fail("cmake --install with DESTDIR failed: ${result}")
endif()
foreach(path ${expected})
  if(NOT EXISTS ${stage}/package/usr/${path})
    fail("missing after the staged install: ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE ${stage})
restore_records()
