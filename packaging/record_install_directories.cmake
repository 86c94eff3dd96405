# SPDX-License-Identifier: MIT
# Runs first in the install: writes to VARNOLET_INSTALL_DIRECTORIES_RECORD the directories
# that the install is about to make (those of VARNOLET_INSTALL_DIRECTORIES and their missing
# parents), without DESTDIR, so that uninstall removes them and nothing that was there before.
set(made "")
foreach(dir IN LISTS VARNOLET_INSTALL_DIRECTORIES)
  if(IS_ABSOLUTE "${dir}")
    set(path "${dir}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  # Up to the root at most: under a DESTDIR that does not exist yet, nothing does.
  while(NOT EXISTS "$ENV{DESTDIR}${path}")
    list(APPEND made "${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
string(REPLACE ";" "\n" made "${made}")
file(WRITE "${VARNOLET_INSTALL_DIRECTORIES_RECORD}" "${made}")
