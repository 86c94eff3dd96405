#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Varnolet for 64-bit Windows in Release and writes the portable zip and the
# per-user installer into one folder (default build-windows/packages), printing their paths.
# Installs what is missing and builds the Windows libraries once (scripts/windows-deps.sh).
# With --tests the build includes the tests, which scripts/test-windows.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

tests=OFF
out=build-windows/packages
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=ON ;;
    --out) out=$2; shift ;;
    *) echo "usage: $0 [--tests] [--out FOLDER]" >&2; exit 2 ;;
  esac
  shift
done

libs=$(bash scripts/windows-deps.sh)
cores=$(nproc)
jobs=${VARNOLET_JOBS:-$((cores < 8 ? cores : 8))}
build=build-windows
version=$(sed -nE 's/^project\(Varnolet VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# The windows preset of CMakePresets.json, whose binary directory is $build.
VARNOLET_WINDOWS_LIBS="$libs" cmake --preset windows -DVARNOLET_BUILD_TESTS="$tests" >/dev/null
if [ "$tests" = ON ]; then
  cmake --build "$build" --parallel "$jobs" >&2
else
  cmake --build "$build" --parallel "$jobs" --target varnolet varnolet-db >&2
fi

# The folder a user gets: both programs, every DLL they load that Windows does not bring
# (found by following the import tables), the Qt plugins, the licence and the notices.
stage="$build/stage/Varnolet"
rm -rf "$build/stage"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/varnolet.exe" "$build/varnolet-db.exe" "$stage/"
cp "$libs/qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$libs/qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Qt's own texts (the standard buttons) in the user's language: the translation files are the
# same on every system, so Debian's serve. qt.conf makes Qt look for them, and the plugins,
# beside the program.
mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_*.qm "$stage/translations/"
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$stage/qt.conf"
cp LICENSE "$stage/LICENSE.txt"
cp THIRD-PARTY-NOTICES.md "$stage/"
# A Windows machine has no /usr/share/common-licenses: the texts the notices name go along.
mkdir -p "$stage/licences"
for licence in LGPL-2 LGPL-2.1 LGPL-3 GPL-3; do
  cp "/usr/share/common-licenses/$licence" "$stage/licences/$licence.txt"
done
cp "$build/app/varnolet-resources/varnolet.ico" "$build/stage/"

dll_dirs=("$libs/qt/bin" "$libs/sqlite/bin" "$libs/mdb/bin" "$libs/openssl/bin" "$libs/pq/bin"
  "$libs/curl/bin" "$libs/xml2/bin"
  "/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-gcc-posix -dumpversion)"
  /usr/x86_64-w64-mingw32/lib)
# Windows matches DLL names in any case (libpq's import table says LIBPQ.dll).
find_dll() { find "$1" -maxdepth 1 -iname "$2" -print -quit; }
pending=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    [ -z "$(find_dll "$stage" "$dll")" ] || continue
    for dir in "${dll_dirs[@]}"; do
      found=$(find_dll "$dir" "$dll")
      if [ -n "$found" ]; then
        cp "$found" "$stage/"
        pending+=("$stage/$(basename "$found")")
        break
      fi
    done
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p')
done
# The licence texts of the libraries staged that bring their own (OpenSSL, libpq, libcurl,
# libxml2).
for part in openssl pq curl xml2; do
  for dll in "$libs/$part"/bin/*.dll; do
    if [ -e "$stage/$(basename "$dll")" ]; then
      cp "$libs/$part"/licences/*.txt "$stage/licences/"
      break
    fi
  done
done
# Debug sections make the libraries several times larger than their code.
find "$stage" \( -name "*.exe" -o -name "*.dll" \) -print0 |
  xargs -0 x86_64-w64-mingw32-strip --strip-unneeded

mkdir -p "$out"
out=$(cd "$out" && pwd)
zip_file="$out/Varnolet-$version-windows-x64.zip"
setup_file="$out/Varnolet-$version-setup.exe"
rm -f "$zip_file" "$setup_file"
(cd "$build/stage" && zip -q -r -X "$zip_file" Varnolet)

# The uninstaller deletes exactly the files installed, never a database beside them.
files_nsh="$repo/$build/stage/uninstall-files.nsh"
(cd "$stage" && find . -type f | sed -E 's|^\./||; s|/|\\|g' | sort |
  sed -E 's|(.*)|  Delete "$INSTDIR\\\1"|') >"$files_nsh"
(cd "$stage" && find . -mindepth 1 -type d | sed -E 's|^\./||; s|/|\\|g' | sort -r |
  sed -E 's|(.*)|  RMDir "$INSTDIR\\\1"|') >>"$files_nsh"
makensis -V2 -DVERSION="$version" -DSTAGE="$(cd "$stage" && pwd)" -DFILES="$files_nsh" \
  -DOUTFILE="$setup_file" packaging/windows/installer.nsi >&2

echo "$zip_file"
echo "$setup_file"
