#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the tools for the Windows build (MinGW-w64, Wine, NSIS, Xvfb) and builds, once per
# machine, the Windows libraries Varnolet links against: Qt, SQLite, libmdb and GoogleTest,
# each from the Debian source package of the version the Linux build uses. They go into one
# cache folder outside the repository, keyed by those versions and the build options:
#   ${VARNOLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnolet-windows}/<key>
# Prints that folder on standard output (everything else goes to standard error).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

# Other work may share the machine: at most eight compile jobs.
cores=$(nproc)
jobs=${VARNOLET_JOBS:-$((cores < 8 ? cores : 8))}

bash "$repo/scripts/install-deps.sh" --windows

# The source package and version behind a package installed on this machine.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
qt_src=$(source_of libqt6core6)
sqlite_src=$(source_of libsqlite3-dev)
mdb_src=$(source_of mdbtools-dev)
gtest_src=$(source_of libgtest-dev)
mingw_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# The build options of each part; they are part of the cache key.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  # The Debian source lacks the wintab header the tablet support needs.
  -DFEATURE_tabletevent=OFF
  # OpenGL stays on: the Windows platform plugin of this version does not compile without it.
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
)
# Debian's own compile-time options, so that SQLite behaves on Windows as on Linux.
sqlite_flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
  -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
  -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
  -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
# libmdb's own small stand-in for the parts of GLib it uses: no GLib for Windows is needed.
mdb_options=(--disable-glib --disable-man --without-unixodbc --enable-shared --disable-static)
gtest_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON
  -Dgtest_disable_pthreads=OFF)
recipe=3

toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
options_hash=$(
  {
    echo "$recipe"
    printf '%s\n' "${qt_options[@]}" "${sqlite_flags[@]}" \
      "${mdb_options[@]}" "${gtest_options[@]}"
    cat "$toolchain"
  } | sha256sum | cut -c1-10
)
version_of() { echo "${1#*=}" | tr -c 'A-Za-z0-9.\n' '_'; }
key="qt$(version_of "$qt_src")-sqlite$(version_of "$sqlite_src")-mdb$(version_of "$mdb_src")"
key+="-gtest$(version_of "$gtest_src")-mingw$(version_of "=$mingw_version")-$options_hash"
root=${VARNOLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnolet-windows}
cache="$root/$key"
mkdir -p "$cache"

# One builder at a time per cache folder; a second run waits and then finds it warm.
exec 9>"$cache/.lock"
flock 9

parts=(qt sqlite mdb gtest)
todo=()
for part in "${parts[@]}"; do
  [ -e "$cache/$part/.complete" ] || [ -e "$cache/$part/.unavailable" ] || todo+=("$part")
done
if [ ${#todo[@]} -eq 0 ]; then
  echo "$cache"
  exit 0
fi

started=$(date +%s)
echo "Building the Windows libraries (${todo[*]}) into $cache with $jobs jobs;" \
  "only the first run on a machine does this (Qt alone takes about 40 CPU-minutes)." >&2

# The toolchain goes into the cache, so that the libraries do not refer into this checkout.
cp "$toolchain" "$cache/toolchain.cmake"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian source packages through a private apt state with deb-src entries for the sources
# this machine already uses; the system's own apt configuration stays as it is.
apt_opts=()
prepare_fetch() {
  local apt="$work/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -nE 's/^deb (.*)/deb-src \1/p' "$f" >>"$apt/sources.list"
  done
  touch "$apt/sources.list"
  apt_opts=(-o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "APT::Sandbox::User=root")
  echo "Reading the Debian source lists" >&2
  apt-get "${apt_opts[@]}" update -qq >&2
}

# Unpacks a source package (name=version) into $work/src and prints its folder.
fetch() {
  local dir="$work/src/${1%%=*}"
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$1" >"$dir.log" 2>&1) || {
    grep -E '^(E|W):' "$dir.log" >&2
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix

build_qt() {
  local src
  src=$(fetch "$qt_src") || return 1
  cmake -S "$src" -B "$work/qt-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$cache/qt" "${qt_options[@]}" >"$work/qt-configure.log" 2>&1 ||
    {
      tail -n 40 "$work/qt-configure.log" >&2
      return 1
    }
  cmake --build "$work/qt-build" --parallel "$jobs" >"$work/qt-build.log" 2>&1 ||
    {
      grep -B 5 -A 20 -m 3 'FAILED\|error:' "$work/qt-build.log" >&2
      return 1
    }
  cmake --install "$work/qt-build" >/dev/null
}

# The amalgamation is generated on the host (with the options, which shape the parser), then
# compiled into one DLL with its import library.
build_sqlite() {
  local src
  src=$(fetch "$sqlite_src") || return 1
  mkdir -p "$work/sqlite-build" "$cache/sqlite/bin" "$cache/sqlite/lib" "$cache/sqlite/include"
  (cd "$work/sqlite-build" &&
    env -u CC -u CXX -u AR -u RANLIB "$src/configure" --disable-tcl \
      CFLAGS="${sqlite_flags[*]}" >"$work/sqlite.log" 2>&1 &&
    make sqlite3.c >>"$work/sqlite.log" 2>&1 &&
    $CC "${sqlite_flags[@]}" -DSQLITE_API='__declspec(dllexport)' -shared -s \
      -o "$cache/sqlite/bin/libsqlite3-0.dll" sqlite3.c \
      -Wl,--out-implib,"$cache/sqlite/lib/libsqlite3.dll.a" >>"$work/sqlite.log" 2>&1 &&
    cp sqlite3.h sqlite3ext.h "$cache/sqlite/include/") ||
    {
      tail -n 40 "$work/sqlite.log" >&2
      return 1
    }
}

build_mdb() {
  local src
  # Without libmdb the Windows build lacks only import-mdb, which then says so.
  src=$(fetch "$mdb_src") || {
    mdb_unavailable "the Debian source package $mdb_src could not be downloaded"
    return 0
  }
  mkdir -p "$work/mdb-build"
  (cd "$src" && { [ -x configure ] || autoreconf -fi >"$work/mdb.log" 2>&1; }) &&
    (cd "$work/mdb-build" &&
      "$src/configure" --host=$host --build="$(gcc -dumpmachine)" --prefix="$cache/mdb" \
        "${mdb_options[@]}" >>"$work/mdb.log" 2>&1 &&
      make -j"$jobs" -C src/libmdb >>"$work/mdb.log" 2>&1 &&
      make -C src/libmdb install >>"$work/mdb.log" 2>&1 &&
      make -C include install >>"$work/mdb.log" 2>&1 &&
      mkdir -p "$cache/mdb/lib/pkgconfig" && cp libmdb.pc "$cache/mdb/lib/pkgconfig/") ||
    {
      tail -n 40 "$work/mdb.log" >&2
      mdb_unavailable "building it failed (the log is above)"
    }
}

mdb_unavailable() {
  mkdir -p "$cache/mdb"
  echo "libmdb was not built for Windows: $1; import-mdb is not available there." \
    "Remove $cache/mdb/.unavailable to try again." >"$cache/mdb/.unavailable"
  cat "$cache/mdb/.unavailable" >&2
}

build_gtest() {
  local src
  src=$(fetch "$gtest_src") || return 1
  cmake -S "$src" -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$cache/gtest" \
    "${gtest_options[@]}" >"$work/gtest.log" 2>&1 &&
    cmake --build "$work/gtest-build" --parallel "$jobs" >>"$work/gtest.log" 2>&1 &&
    cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 ||
    {
      tail -n 40 "$work/gtest.log" >&2
      return 1
    }
}

prepare_fetch
for part in "${todo[@]}"; do
  part_started=$(date +%s)
  rm -rf "${cache:?}/$part"
  echo "Building $part" >&2
  if ! "build_$part"; then
    echo "Building $part for Windows failed; the log is above." >&2
    exit 1
  fi
  if [ ! -e "$cache/$part/.unavailable" ]; then
    touch "$cache/$part/.complete"
    echo "Built $part in $(($(date +%s) - part_started)) s" >&2
  fi
done
elapsed=$(($(date +%s) - started))
echo "Built the Windows libraries in $((elapsed / 60)) min $((elapsed % 60)) s" >&2
echo "$cache"
