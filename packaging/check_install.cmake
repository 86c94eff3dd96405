# SPDX-License-Identifier: MIT
# Installs the build into PREFIX and checks that every file is where the desktop expects it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    bin/varnolet
    bin/varnolet-db
    share/applications/org.example.Varnolet.desktop
    share/metainfo/org.example.Varnolet.metainfo.xml
    share/icons/hicolor/scalable/apps/org.example.Varnolet.svg)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/varnolet-db --help RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed varnolet-db does not run")
endif()
file(REMOVE_RECURSE ${PREFIX})
