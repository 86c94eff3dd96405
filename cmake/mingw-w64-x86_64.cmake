# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour,
# which std::thread and Qt need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix)
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix)

# Libraries and headers come from the MinGW sysroot and, when VARNOLET_WINDOWS_LIBS names the
# folder scripts/windows-deps.sh filled, from the Windows builds of Qt, SQLite, libmdb and
# GoogleTest there; programs come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(VARNOLET_WINDOWS_LIBS)
  foreach(part qt sqlite mdb gtest)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VARNOLET_WINDOWS_LIBS}/${part})
  endforeach()
  # pkg-config must never hand out the host's libraries.
  set(ENV{PKG_CONFIG_LIBDIR} ${VARNOLET_WINDOWS_LIBS}/mdb/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
