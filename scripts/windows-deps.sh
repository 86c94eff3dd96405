#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the tools for the Windows build (MinGW-w64, Wine, NSIS, Xvfb) and builds, once per
# machine, the Windows libraries Varnolet links against: Qt, SQLite and GoogleTest from the
# Debian source packages of the versions the Linux build uses, and libmdb from Debian's
# mdbtools 1.0.1 source (the 1.0.0 source of the Linux build is no longer on the mirror).
# They go into one cache folder outside the repository, each part in a folder of its own
# keyed by its version, its build options and the toolchain, so that changing one part
# rebuilds that part only:
#   ${VARNOLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnolet-windows}/parts/<part>-<key>
# A folder libs-<key> beside them links the four as qt, sqlite, mdb and gtest; it is printed
# on standard output (everything else goes to standard error).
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
# Debian's mdbtools 1.0.1 source, fetched from the mirror and checked against these hashes.
mdb_version=1.0.1-0.1
mdb_files=(
  "mdbtools_1.0.1.orig.tar.gz 750cbf793bf5b7e296fdc359124393a0aef89ee663b7741ba4b1ca2ce30b3b37"
  "mdbtools_1.0.1-0.1.debian.tar.xz c6c93642c8527adb45f8f8fa6fb6df96e895cdfafbc134cb5fa9c0f690314e2f"
)
mdb_pool=http://deb.debian.org/debian/pool/main/m/mdbtools
iconv_src="$repo/packaging/windows/iconv"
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
# No ODBC driver (the default). iconv is the small one of packaging/windows/iconv.
mdb_options=(--disable-glib --disable-man --enable-shared --disable-static --enable-iconv)
gtest_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON
  -Dgtest_disable_pthreads=OFF)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
root=${VARNOLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnolet-windows}

# A part's key: its version, and a hash of what shapes the result (the toolchain, the
# compiler's version, the part's options and the function that builds it).
part_key() {
  local part=$1 version=$2
  shift 2
  local hash
  hash=$(
    {
      cat "$toolchain"
      echo "$mingw_version"
      printf '%s\n' "$@"
      declare -f "build_$part"
    } | sha256sum | cut -c1-10
  )
  echo "$part-$(echo "$version" | tr -c 'A-Za-z0-9.\n' '_')-$hash"
}

# Debian source packages through a private apt state with deb-src entries for the sources
# this machine already uses; the system's own apt configuration stays as it is.
apt_opts=()
prepare_fetch() {
  [ ${#apt_opts[@]} -eq 0 ] || return 0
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

# Each build_<part> installs into $prefix, the part's own folder, with the toolchain copied
# there ($prefix/toolchain.cmake), so that nothing refers into this checkout.
build_qt() {
  local src
  src=$(fetch "$qt_src") || return 1
  cmake -S "$src" -B "$work/qt-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" >"$work/qt-configure.log" 2>&1 ||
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
  mkdir -p "$work/sqlite-build" "$prefix/bin" "$prefix/lib" "$prefix/include"
  (cd "$work/sqlite-build" &&
    env -u CC -u CXX -u AR -u RANLIB "$src/configure" --disable-tcl \
      CFLAGS="${sqlite_flags[*]}" >"$work/sqlite.log" 2>&1 &&
    make sqlite3.c >>"$work/sqlite.log" 2>&1 &&
    $CC "${sqlite_flags[@]}" -DSQLITE_API='__declspec(dllexport)' -shared -s \
      -o "$prefix/bin/libsqlite3-0.dll" sqlite3.c \
      -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" >>"$work/sqlite.log" 2>&1 &&
    cp sqlite3.h sqlite3ext.h "$prefix/include/") ||
    {
      tail -n 40 "$work/sqlite.log" >&2
      return 1
    }
}

# libmdb as one DLL with its import library, its headers (and iconv.h, which its header
# includes) and libmdb.pc. Debian has no iconv for MinGW and libmdb without one loses every
# non-ASCII character of Jet 4 text on Windows: it links the static one of
# packaging/windows/iconv.
build_mdb() {
  local src="$work/src/mdbtools" log="$work/mdb.log" entry file sum
  mkdir -p "$src"
  for entry in "${mdb_files[@]}"; do
    read -r file sum <<<"$entry"
    curl -fsSL --retry 3 -o "$work/$file" "$mdb_pool/$file" || {
      echo "Could not download $mdb_pool/$file" >&2
      return 1
    }
    echo "$sum  $work/$file" | sha256sum --check --quiet >&2 || {
      echo "$file from $mdb_pool does not have the expected SHA-256 $sum" >&2
      return 1
    }
  done
  tar -xzf "$work/${mdb_files[0]%% *}" -C "$src" --strip-components=1
  # Debian's packaging part (it holds no patches).
  tar -xJf "$work/${mdb_files[1]%% *}" -C "$src"

  local iconv="$work/iconv"
  mkdir -p "$iconv/include" "$iconv/lib" "$prefix/include"
  cp "$iconv_src/iconv.h" "$iconv/include/"
  cp "$iconv_src/iconv.h" "$prefix/include/"
  (cd "$iconv" && $CC -O2 -std=c11 -Wall -Wextra -c "$iconv_src/iconv.c" -o iconv.o &&
    $AR rcs lib/libiconv.a iconv.o) >"$log" 2>&1 || {
    cat "$log" >&2
    return 1
  }

  # libmdb's configure does not build as it stands for MinGW, in three places:
  # - it adds libtool's -no-undefined to LDFLAGS, which fails every link test of the compiler,
  #   so its test for iconv is answered here (the DLL's imports below show it is linked);
  # - libtool links no static library into a DLL unless told that any library will do;
  # - it names the POSIX locale type in mdbtools.h (MinGW's C library calls it _locale_t), and
  #   its CFLAGS rename _spawnv to spawnv, which MinGW's process.h declares both of.
  (cd "$src" && autoreconf -fi >>"$log" 2>&1 &&
    ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
      "${mdb_options[@]}" CPPFLAGS="-I$iconv/include" LDFLAGS="-L$iconv/lib" \
      am_cv_func_iconv=yes am_cv_lib_iconv=yes lt_cv_deplibs_check_method=pass_all \
      >>"$log" 2>&1 &&
    grep -q '^#define HAVE_ICONV 1' config.log &&
    sed -i 's/^typedef locale_t mdb_locale_t;$/typedef _locale_t mdb_locale_t;/' \
      include/mdbtools.h &&
    grep -q '^typedef _locale_t mdb_locale_t;$' include/mdbtools.h &&
    make -j"$jobs" -C src/libmdb CFLAGS="-O2 -Wall" >>"$log" 2>&1 &&
    make -C src/libmdb install >>"$log" 2>&1 &&
    make -C include install >>"$log" 2>&1 &&
    mkdir -p "$prefix/lib/pkgconfig" && cp libmdb.pc "$prefix/lib/pkgconfig/") ||
    {
      tail -n 40 "$log" >&2
      return 1
    }
  # C++ callers include glib.h before mdbtools.h, as GLib needs; here it is libmdb's own
  # stand-in, whose functions are C.
  printf '%s\n' '#ifdef __cplusplus' 'extern "C" {' '#endif' '#include <mdbfakeglib.h>' \
    '#ifdef __cplusplus' '}' '#endif' >"$prefix/include/glib.h"
  # The DLL holds this iconv: it calls the lead-byte test only iconv.c makes.
  local dll imports=""
  dll=$(find "$prefix/bin" -name 'libmdb*.dll' | head -n 1)
  [ -z "$dll" ] || imports=$(x86_64-w64-mingw32-objdump -p "$dll")
  if ! grep -q IsDBCSLeadByteEx <<<"$imports"; then
    tail -n 40 "$log" >&2
    echo "libmdb was not built as a DLL with iconv" >&2
    return 1
  fi
}

build_gtest() {
  local src
  src=$(fetch "$gtest_src") || return 1
  cmake -S "$src" -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${gtest_options[@]}" >"$work/gtest.log" 2>&1 &&
    cmake --build "$work/gtest-build" --parallel "$jobs" >>"$work/gtest.log" 2>&1 &&
    cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 ||
    {
      tail -n 40 "$work/gtest.log" >&2
      return 1
    }
}

declare -A keys
keys[qt]=$(part_key qt "${qt_src#*=}" "${qt_options[@]}")
keys[sqlite]=$(part_key sqlite "${sqlite_src#*=}" "${sqlite_flags[@]}")
keys[mdb]=$(part_key mdb "$mdb_version" "${mdb_options[@]}" "${mdb_files[@]}" \
  "$(cat "$iconv_src"/*)")
keys[gtest]=$(part_key gtest "${gtest_src#*=}" "${gtest_options[@]}")
parts=(sqlite gtest mdb qt)

mkdir -p "$root/parts"
work=""
cleanup() { [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT
started=$(date +%s)
built=()
for part in "${parts[@]}"; do
  prefix="$root/parts/${keys[$part]}"
  [ -e "$prefix/.complete" ] && continue
  # One builder per part at a time; a second run waits and then finds it built.
  exec {lock}>"$prefix.lock"
  flock "$lock"
  if [ ! -e "$prefix/.complete" ]; then
    [ ${#built[@]} -gt 0 ] || echo "Building the missing Windows libraries into $root/parts" \
      "with $jobs jobs; only the first run on a machine (or after a part's recipe changed)" \
      "does this (Qt alone takes about 40 CPU-minutes)." >&2
    [ -n "$work" ] || work=$(mktemp -d "$root/parts/work.XXXXXX")
    part_started=$(date +%s)
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cp "$toolchain" "$prefix/toolchain.cmake"
    echo "Building $part into $prefix" >&2
    [ "$part" = mdb ] || prepare_fetch
    if ! "build_$part"; then
      echo "Building $part for Windows failed; the log is above." >&2
      exit 1
    fi
    touch "$prefix/.complete"
    built+=("$part")
    echo "Built $part in $(($(date +%s) - part_started)) s" >&2
  fi
  exec {lock}>&-
done
if [ ${#built[@]} -gt 0 ]; then
  elapsed=$(($(date +%s) - started))
  echo "Built the Windows libraries (${built[*]}) in $((elapsed / 60)) min $((elapsed % 60)) s" >&2
fi

# The folder the Windows build is given: qt, sqlite, mdb and gtest, each linking to its part.
set_key=$(for part in qt sqlite mdb gtest; do echo "${keys[$part]}"; done | sha256sum | cut -c1-10)
libs="$root/libs-$set_key"
if [ ! -e "$libs/.complete" ]; then
  tmp=$(mktemp -d "$root/libs.XXXXXX")
  chmod 755 "$tmp"
  for part in qt sqlite mdb gtest; do ln -s "../parts/${keys[$part]}" "$tmp/$part"; done
  touch "$tmp/.complete"
  mv -T "$tmp" "$libs" 2>/dev/null || rm -rf "$tmp"
fi
echo "$libs"
