#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the tools for the Windows build (MinGW-w64, Wine, NSIS, Xvfb) and builds, once per
# machine, the Windows libraries Varnolet links against: Qt, SQLite and GoogleTest from the
# Debian source packages of the versions the Linux build uses, libmdb from Debian's
# mdbtools 1.0.1 source (the 1.0.0 source of the Linux build is no longer on the mirror), and
# for server lists and address-book sync libpq with the OpenSSL it uses for TLS, libcurl (over
# Windows' own TLS, Schannel) and libxml2, from pinned Debian 12 sources.
# They go into one cache folder outside the repository, each part in a folder of its own
# keyed by its version, its build options and the toolchain, so that changing one part
# rebuilds that part only:
#   ${VARNOLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnolet-windows}/parts/<part>-<key>
# A folder libs-<key> beside them links them as qt, sqlite, mdb, gtest, openssl, pq, curl and
# xml2; it is printed on standard output (everything else goes to standard error).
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
# Debian 12's sources of libpq (postgresql-15), OpenSSL, curl and libxml2, fetched from the
# mirror's pool and checked against these hashes; dpkg-source then checks the other files
# against the .dsc and applies Debian's patches. Each list is its pool folder, then its files.
debian_pool=http://deb.debian.org/debian/pool/main
openssl_source=(o/openssl
  "openssl_3.0.20-1~deb12u2.dsc a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d"
  "openssl_3.0.20.orig.tar.gz c80a01dfc70ece4dc21168932c37739042d404d46ccc81a5986dd75314ecda6f"
  "openssl_3.0.20.orig.tar.gz.asc 07669568ab34cf3a4dcf8fd8e0d85cacdacfaa10d5ab51bdc6fc47c22fa6b33a"
  "openssl_3.0.20-1~deb12u2.debian.tar.xz 7279efe85c359500c95aa88347e3395dd303d7566e2bb818d80d96e0c3bb9629"
)
pq_source=(p/postgresql-15
  "postgresql-15_15.18-0+deb12u1.dsc d940b57dd029ef0712212164410fcb51854c883f3fc0c3a11486acdfd2ca5947"
  "postgresql-15_15.18.orig.tar.bz2 11df0df97fe3ea4ba9a791faaf39cee1d2fe571e78885b5b55d8517d27c323b4"
  "postgresql-15_15.18-0+deb12u1.debian.tar.xz efe6fc2007229a2cc7b087d75cb1213d49e275ec47c4b896d5e0880b4904f8b3"
)
curl_source=(c/curl
  "curl_7.88.1-10+deb12u15.dsc 2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4"
  "curl_7.88.1.orig.tar.gz cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7"
  "curl_7.88.1.orig.tar.gz.asc 7a5a55d7123149a1b357f298cf895bd0a601e3a2807005ef6c95f3752803485f"
  "curl_7.88.1-10+deb12u15.debian.tar.xz 961b78bc48492c5693e4decb352ddd176f343260a8956f48b2887874048ef23b"
)
xml2_source=(libx/libxml2
  "libxml2_2.9.14+dfsg-1.3~deb12u6.dsc d86ce3efb1b75d2781f72f5cdd187474c148a915d610295c85162681bb070a65"
  "libxml2_2.9.14+dfsg.orig.tar.xz 4fe913dec8b1ab89d13b489b419a8203176ea39e931eaa0d25b17eafb9c279e9"
  "libxml2_2.9.14+dfsg-1.3~deb12u6.debian.tar.xz f33a99a0018cbb94aadc3bf26661e401cb90dff856aa170faf7239151ee9b9ac"
)
mingw_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# The build options of each part; they are part of the cache key.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  # Varnolet links Core, Gui, Widgets and Test, and loads the Windows platform plugin, the
  # Vista style and, in its tests, the offscreen platform: none of the other modules, no
  # Direct2D platform and no image format plugin (its icons are PNG, which Gui reads itself).
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_direct2d1_1=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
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
# The two DLLs only: no openssl.exe, no tests, no manual pages.
openssl_options=(mingw64 shared no-tests)
# libpq alone, with OpenSSL for TLS; the rest of PostgreSQL is not built.
pq_options=(--with-ssl=openssl --without-readline --without-zlib --without-icu --without-llvm)
# HTTP and HTTPS only, TLS through Schannel and the Windows certificate store; the library
# only, no curl.exe.
curl_options=(--enable-shared --disable-static --with-schannel --without-ca-bundle
  --without-ca-path --without-zlib --without-brotli --without-zstd --without-libpsl
  --without-libidn2 --without-nghttp2 --without-libgsasl --without-librtmp --without-ngtcp2
  --without-nghttp3 --without-quiche --disable-manual --disable-ftp --disable-file
  --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp
  --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt)
# The library only. It never reaches the network itself (no HTTP or FTP of its own) and
# reads UTF-8, UTF-16 and the ISO 8859 family without iconv, which MinGW lacks.
xml2_options=(--enable-shared --disable-static --without-python --without-http --without-ftp
  --without-modules --without-zlib --without-lzma --without-iconv --without-icu
  --without-readline --without-history)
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

# Downloads a pinned source (its pool folder, then "file sha256" entries, the .dsc first),
# unpacks it with Debian's patches into $work/src and prints its folder.
fetch_pinned() {
  local pool="$debian_pool/$1" dir="$work/src/${2%%_*}" entry file sum
  shift
  mkdir -p "$dir/files"
  for entry in "$@"; do
    read -r file sum <<<"$entry"
    curl -fsSL --retry 3 -o "$dir/files/$file" "$pool/$(sed 's/+/%2B/g; s/~/%7E/g' <<<"$file")" || {
      echo "Could not download $pool/$file" >&2
      return 1
    }
    echo "$sum  $dir/files/$file" | sha256sum --check --quiet >&2 || {
      echo "$file from $pool does not have the expected SHA-256 $sum" >&2
      return 1
    }
  done
  read -r file _ <<<"$1"
  dpkg-source -x "$dir/files/$file" "$dir/source" >"$dir.log" 2>&1 || {
    tail -n 20 "$dir.log" >&2
    return 1
  }
  echo "$dir/source"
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

# OpenSSL's two DLLs with their import libraries, headers and pkg-config files. Its own
# targets (build_libs, install_dev) would compile every source a second time for static
# libraries that nothing here links, nearly half of its build: the DLLs are made and
# installed by name instead, and the .pc files without the static libraries they list.
build_openssl() {
  local src log="$work/openssl.log"
  src=$(fetch_pinned "${openssl_source[@]}") || return 1
  (cd "$src" && RC=$host-windres ./Configure "${openssl_options[@]}" --prefix="$prefix" \
    --libdir=lib >"$log" 2>&1 &&
    make build_generated >>"$log" 2>&1 &&
    make -j"$jobs" libcrypto-3-x64.dll libssl-3-x64.dll >>"$log" 2>&1 &&
    make -o apps/libapps.a -o libcrypto.a -o libssl.a -o providers/liblegacy.a \
      libcrypto.pc libssl.pc openssl.pc >>"$log" 2>&1 &&
    mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include/openssl" &&
    cp libcrypto-3-x64.dll libssl-3-x64.dll "$prefix/bin/" &&
    cp libcrypto.dll.a libssl.dll.a "$prefix/lib/" &&
    cp libcrypto.pc libssl.pc openssl.pc "$prefix/lib/pkgconfig/" &&
    cp include/openssl/*.h "$prefix/include/openssl/") || {
    tail -n 40 "$log" >&2
    return 1
  }
  mkdir -p "$prefix/licences"
  cp "$src/LICENSE.txt" "$prefix/licences/OpenSSL.txt"
}

# libpq.dll with its import library, its headers (the client's only) and libpq.pc.
build_pq() {
  local src log="$work/pq.log" ssl="$root/parts/${keys[openssl]}"
  src=$(fetch_pinned "${pq_source[@]}") || return 1
  (cd "$src" && ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
    "${pq_options[@]}" CPPFLAGS="-I$ssl/include" LDFLAGS="-L$ssl/lib" >"$log" 2>&1 &&
    make -j"$jobs" -C src/interfaces/libpq >>"$log" 2>&1 &&
    make -C src/interfaces/libpq install >>"$log" 2>&1 &&
    make -C src/include install >>"$log" 2>&1) || {
    tail -n 40 "$log" >&2
    return 1
  }
  # PostgreSQL names the DLL's import library libpq.a and puts a second DLL beside it; the
  # server's headers are of no use here.
  mv "$prefix/lib/libpq.a" "$prefix/lib/libpq.dll.a"
  rm -rf "$prefix/lib/libpq.dll" "$prefix/include/postgresql/15"
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$prefix/bin/libpq.dll")
  if ! grep -q 'DLL Name: libssl-3-x64.dll' <<<"$imports"; then
    echo "libpq was not built with OpenSSL" >&2
    return 1
  fi
  mkdir -p "$prefix/licences"
  cp "$src/COPYRIGHT" "$prefix/licences/PostgreSQL.txt"
}

# libcurl-4.dll with its import library, headers and libcurl.pc.
build_curl() {
  local src log="$work/curl.log"
  src=$(fetch_pinned "${curl_source[@]}") || return 1
  # Debian's last two patches turn the source into its GnuTLS and NSS flavours; its plain
  # build takes them off again, and so does this one.
  (cd "$src" && patch -R -p1 <debian/patches/99_nss.patch >"$log" 2>&1 &&
    patch -R -p1 <debian/patches/90_gnutls.patch >>"$log" 2>&1 &&
    autoreconf -fi >>"$log" 2>&1 &&
    ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
      "${curl_options[@]}" >>"$log" 2>&1 &&
    grep -q 'SSL: *enabled (Schannel)' "$log" &&
    make -j"$jobs" -C lib >>"$log" 2>&1 &&
    make -C lib install >>"$log" 2>&1 &&
    make -C include install >>"$log" 2>&1 &&
    make install-pkgconfigDATA >>"$log" 2>&1) || {
    tail -n 40 "$log" >&2
    return 1
  }
  rm -f "$prefix"/lib/*.la
  mkdir -p "$prefix/licences"
  cp "$src/COPYING" "$prefix/licences/curl.txt"
}

# libxml2-2.dll with its import library, headers and libxml-2.0.pc.
build_xml2() {
  local src log="$work/xml2.log"
  src=$(fetch_pinned "${xml2_source[@]}") || return 1
  # Debian's patches change Makefile.am.
  (cd "$src" && autoreconf -fi >"$log" 2>&1 &&
    ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
      "${xml2_options[@]}" >>"$log" 2>&1 &&
    make -j"$jobs" libxml2.la >>"$log" 2>&1 &&
    make install-libLTLIBRARIES install-pkgconfigDATA >>"$log" 2>&1 &&
    make -C include install >>"$log" 2>&1) || {
    tail -n 40 "$log" >&2
    return 1
  }
  rm -f "$prefix"/lib/*.la
  mkdir -p "$prefix/licences"
  cp "$src/Copyright" "$prefix/licences/libxml2.txt"
}

declare -A keys
keys[qt]=$(part_key qt "${qt_src#*=}" "${qt_options[@]}")
keys[sqlite]=$(part_key sqlite "${sqlite_src#*=}" "${sqlite_flags[@]}")
keys[mdb]=$(part_key mdb "$mdb_version" "${mdb_options[@]}" "${mdb_files[@]}" \
  "$(cat "$iconv_src"/*)")
keys[gtest]=$(part_key gtest "${gtest_src#*=}" "${gtest_options[@]}")
# The version of a pinned source, from its .dsc's name.
pinned_version() {
  local file
  read -r file _ <<<"$2"
  file=${file#*_}
  echo "${file%.dsc}"
}
fetcher=$(declare -f fetch_pinned)
keys[openssl]=$(part_key openssl "$(pinned_version "${openssl_source[@]}")" \
  "${openssl_options[@]}" "${openssl_source[@]}" "$fetcher")
# libpq is rebuilt with OpenSSL.
keys[pq]=$(part_key pq "$(pinned_version "${pq_source[@]}")" "${pq_options[@]}" \
  "${pq_source[@]}" "$fetcher" "${keys[openssl]}")
keys[curl]=$(part_key curl "$(pinned_version "${curl_source[@]}")" "${curl_options[@]}" \
  "${curl_source[@]}" "$fetcher")
keys[xml2]=$(part_key xml2 "$(pinned_version "${xml2_source[@]}")" "${xml2_options[@]}" \
  "${xml2_source[@]}" "$fetcher")
parts=(sqlite gtest mdb openssl pq curl xml2 qt)
all_parts=(qt sqlite mdb gtest openssl pq curl xml2)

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
    case $part in qt | sqlite | gtest) prepare_fetch ;; esac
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

# The folder the Windows build is given: one link to each part, named by the part.
set_key=$(for part in "${all_parts[@]}"; do echo "${keys[$part]}"; done | sha256sum | cut -c1-10)
libs="$root/libs-$set_key"
if [ ! -e "$libs/.complete" ]; then
  tmp=$(mktemp -d "$root/libs.XXXXXX")
  chmod 755 "$tmp"
  for part in "${all_parts[@]}"; do ln -s "../parts/${keys[$part]}" "$tmp/$part"; done
  touch "$tmp/.complete"
  mv -T "$tmp" "$libs" 2>/dev/null || rm -rf "$tmp"
fi
echo "$libs"
