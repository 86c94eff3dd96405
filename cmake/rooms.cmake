# SPDX-License-Identifier: MIT
# Each library makes public only the headers of its own folder, so that the build enforces the
# layers: code that includes "folder/name.h" finds it only when it links the folder's target.
#
# varnolet_room(target folder) links every header of `folder` (not of its subfolders, which are
# rooms of their own) into an include root of the target's own in the build directory, and
# gives the target that root: PUBLIC for a library, INTERFACE for a header-only one, PRIVATE for
# a program. With TREE the whole folder is linked, subfolders and all (the tests' folder, whose
# subfolders are no rooms).
function(varnolet_room target folder)
  cmake_parse_arguments(ARG "TREE" "" "" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/rooms/${target})
  file(REMOVE_RECURSE ${root})
  if(ARG_TREE)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  else()
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
