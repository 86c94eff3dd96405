# SPDX-License-Identifier: MIT
# Windows resources for a program: version information, the manifest (UTF-8 code page,
# per-monitor DPI awareness) and, with ICON, the Varnolet icon made from its SVG at build time.
function(varnolet_windows_resources target description)
  cmake_parse_arguments(ARG "ICON" "" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  string(REPLACE "." "," RC_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(VARNOLET_VERSION_QUAD "${PROJECT_VERSION}.0")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/varnolet.manifest ${dir}/program.manifest
                 @ONLY)
  set(RC_MANIFEST ${dir}/program.manifest)
  set(RC_ICON "")
  set(depends ${dir}/program.manifest)
  if(ARG_ICON)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(ICOTOOL icotool REQUIRED)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/varnolet.svg)
    set(pngs)
    set(commands)
    foreach(size 16 20 24 32 40 48 64)
      list(APPEND pngs ${dir}/icon-${size}.png)
      list(APPEND commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/icon-${size}.png
           ${svg})
    endforeach()
    # The large size stays PNG inside the icon, as Windows expects.
    list(APPEND commands COMMAND ${RSVG_CONVERT} -w 256 -h 256 -o ${dir}/icon-256.png ${svg})
    add_custom_command(OUTPUT ${dir}/varnolet.ico ${commands}
                       COMMAND ${ICOTOOL} -c -o ${dir}/varnolet.ico ${pngs}
                               --raw=${dir}/icon-256.png
                       DEPENDS ${svg} VERBATIM)
    # IDI_ICON1 is the name Qt's Windows platform plugin gives every window by default.
    set(RC_ICON "IDI_ICON1 ICON \"${dir}/varnolet.ico\"")
    list(APPEND depends ${dir}/varnolet.ico)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/program.rc @ONLY)
  set_source_files_properties(${dir}/program.rc PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${dir}/program.rc ${depends})
endfunction()

# The Windows build of Qt reads no SVG: the window's icon as PNG files made from the SVG at
# build time, in the resources of `target` under :/varnolet/icon/icon-<size>.png.
function(varnolet_icon_pngs target svg)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icon-png)
  set(pngs)
  foreach(size 16 24 32 48 256)
    add_custom_command(OUTPUT ${dir}/icon-${size}.png
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/icon-${size}.png ${svg}
                       DEPENDS ${svg} VERBATIM)
    list(APPEND pngs ${dir}/icon-${size}.png)
  endforeach()
  qt_add_resources(${target} varnolet_icon_pngs PREFIX /varnolet/icon BASE ${dir} FILES ${pngs})
endfunction()

# The toolchain file finds Qt, SQLite, libmdb and GoogleTest among the Windows libraries; the
# libraries of server lists and address-book sync are added here instead, since the toolchain
# file is part of every library's cache key and changing it would rebuild Qt.
if(CMAKE_CROSSCOMPILING AND VARNOLET_WINDOWS_LIBS)
  set(pkg_config_path ${VARNOLET_WINDOWS_LIBS}/mdb/lib/pkgconfig)
  foreach(part openssl pq curl xml2)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VARNOLET_WINDOWS_LIBS}/${part})
    string(APPEND pkg_config_path ":${VARNOLET_WINDOWS_LIBS}/${part}/lib/pkgconfig")
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} ${pkg_config_path})
endif()

# Under Wine the tests find the DLLs of the Windows libraries through WINEPATH; one Wine
# prefix in the build directory keeps them apart from the user's own.
if(CMAKE_CROSSCOMPILING AND VARNOLET_WINDOWS_LIBS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(runtime_dir "${runtime_dll}" DIRECTORY)
  set(VARNOLET_WINE_DLL_PATH "")
  foreach(dir ${VARNOLET_WINDOWS_LIBS}/qt/bin ${VARNOLET_WINDOWS_LIBS}/sqlite/bin
              ${VARNOLET_WINDOWS_LIBS}/mdb/bin ${VARNOLET_WINDOWS_LIBS}/openssl/bin
              ${VARNOLET_WINDOWS_LIBS}/pq/bin ${VARNOLET_WINDOWS_LIBS}/curl/bin
              ${VARNOLET_WINDOWS_LIBS}/xml2/bin ${runtime_dir} /usr/x86_64-w64-mingw32/lib)
    string(APPEND VARNOLET_WINE_DLL_PATH "Z:${dir};")
  endforeach()
  set(VARNOLET_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
