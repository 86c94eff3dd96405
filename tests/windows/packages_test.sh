#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The two Windows packages as a user meets them, under Wine on a virtual X display that the
# caller provides (DISPLAY, WINEPREFIX):
#   the portable zip, unpacked into a folder with blanks and non-ASCII letters: the files it
#   holds, the programs' resources, varnolet-db's never-overwrite rule, the window started
#   from there, a screenshot, and leaving through the keyboard and both message boxes;
#   the window's fixed frame as Wine gives it to X;
#   the installer: silent install, the Start-menu shortcut and the Apps & features entry,
#   the empty contact list it leaves, the installed program opening it, silent uninstall
#   leaving the user's varnolet.mdb, a new install keeping it, the uninstaller's pages
#   saying where it stays, and uninstall with /DELETECONTACTS removing it.
# Usage: packages_test.sh ZIP SETUP SCREENSHOT.png MESSAGE_BOX_TEXT.exe
# (the last is built with the tests: it reads another program's message box)
set -euo pipefail
zip_file=$1
setup_file=$2
screenshot=$3
message_box_text=$4

export LC_ALL=C.UTF-8 # arguments with non-ASCII letters reach Wine as UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# The packaged programs must find everything in their own folder.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Waits up to $2 tenths of a second for a top-level window titled exactly $1; prints its id.
wait_for_window() {
  local id=""
  for _ in $(seq "$2"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# Gives window $1 the keyboard (there is no window manager) and presses Return there.
press_return() {
  xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.5 # a new window under Wine ignores keys until painted
  xdotool key --window "$1" Return
}

# Waits up to $2 tenths of a second for process $1, a child of this shell, to end; sets
# end_status to its exit status, or to "running". (Not in a command substitution: its
# subshell could not wait for this shell's child.)
wait_for_end() {
  end_status=running
  for _ in $(seq "$2"); do
    if ! kill -0 "$1" 2>/dev/null; then
      end_status=0
      wait "$1" || end_status=$?
      return
    fi
    sleep 0.1
  done
}

drive_c="$WINEPREFIX/drive_c"
wine_user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')

# --- The portable zip ------------------------------------------------------------------
# C:\Users\Zoë\Meine Programme\Varnolet
portable_parent="$drive_c/users/Zoë/Meine Programme"
portable="$portable_parent/Varnolet"
portable_win='C:\users\Zoë\Meine Programme\Varnolet'
rm -rf "$drive_c/users/Zoë"
mkdir -p "$portable_parent"
unzip -q "$zip_file" -d "$portable_parent"

for f in varnolet.exe varnolet-db.exe platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  qt.conf translations/qtbase_de.qm licences/LGPL-3.txt licences/LGPL-2.txt \
  LICENSE.txt THIRD-PARTY-NOTICES.md Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libsqlite3-0.dll \
  libmdb-3.dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll libstdc++-6.dll libgcc_s_seh-1.dll \
  libwinpthread-1.dll; do
  check "the zip holds $f" test -f "$portable/$f"
done
check "the zip holds no varnolet.mdb" test ! -e "$portable/varnolet.mdb"
# A library that brings its own licence goes with it.
for entry in libpq.dll:PostgreSQL libssl-3-x64.dll:OpenSSL libcrypto-3-x64.dll:OpenSSL \
  libcurl-4.dll:curl libxml2-2.dll:libxml2; do
  if [ -e "$portable/${entry%%:*}" ]; then
    check "the zip holds the licence of ${entry%%:*}" test -s "$portable/licences/${entry#*:}.txt"
  fi
done

subsystem=$(x86_64-w64-mingw32-objdump -p "$portable/varnolet.exe" | sed -nE 's/^Subsystem\s+(.*)/\1/p')
check "varnolet.exe is a window program ($subsystem)" grep -q "Windows GUI" <<<"$subsystem"
subsystem=$(x86_64-w64-mingw32-objdump -p "$portable/varnolet-db.exe" | sed -nE 's/^Subsystem\s+(.*)/\1/p')
check "varnolet-db.exe is a console program ($subsystem)" grep -q "Windows CUI" <<<"$subsystem"
resources=$(wrestool -l "$portable/varnolet.exe")
check "varnolet.exe has an icon" grep -q "type=14" <<<"$resources"
check "varnolet.exe has a version resource" grep -q "type=16" <<<"$resources"
manifest=$(wrestool -x --raw --type=24 "$portable/varnolet.exe")
check "the manifest declares UTF-8 as the code page" \
  grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' <<<"$manifest"
check "the manifest declares per-monitor DPI awareness" \
  grep -q '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>' <<<"$manifest"
version=$(wrestool -x --raw --type=16 "$portable/varnolet.exe" | iconv -f UTF-16LE -t UTF-8 | tr -d '\0')
check "the version resource names the product" grep -q "ProductName.*Varnolet" <<<"$version"

status=0
wine "$portable_win\\varnolet-db.exe" demo "$portable_win\\varnolet.mdb" >/dev/null 2>&1 || status=$?
check "varnolet-db.exe demo makes varnolet.mdb beside the program" \
  test "$status" -eq 0 -a -s "$portable/varnolet.mdb"
before=$(sha256sum <"$portable/varnolet.mdb")
status=0
error=$(wine "$portable_win\\varnolet-db.exe" create "$portable_win\\varnolet.mdb" 2>&1 >/dev/null) ||
  status=$?
check "varnolet-db.exe create refuses to overwrite it ($status: ${error//$'\r'/})" \
  test "$status" -ne 0 -a "$before" = "$(sha256sum <"$portable/varnolet.mdb")"

# The window program answers on the command line of a console (through cmd, as a user types
# it in the program's folder); tests/app/program_answers_test.cpp looks at the console's
# screen itself.
zip_version=$(basename "$zip_file" | sed -nE 's/^Varnolet-(.*)-windows-x64\.zip$/\1/p')
status=0
answer=$(cd "$portable" && wine cmd /c varnolet.exe --version 2>/dev/null </dev/null) || status=$?
answer=${answer//$'\r'/}
check "varnolet.exe --version answers in the console ($status: $answer)" \
  test "$status" -eq 0 -a "$answer" = "varnolet $zip_version"
status=0
error=$(cd "$portable" && wine cmd /c varnolet.exe --frobnicate 2>&1 >/dev/null </dev/null) ||
  status=$?
error=${error//$'\r'/}
check "a usage error of varnolet.exe ends with status 2 ($status: ${error%%$'\n'*})" \
  test "$status" -eq 2 -a "${error%%$'\n'*}" = "varnolet: unknown option '--frobnicate'."

# import-mdb from the package, on a copy of an Access file in that folder: libmdb and its
# iconv keep every character of it.
jet_fixtures="$(cd "$(dirname "$0")/../tools/fixtures/jet" && pwd)"
cp "$jet_fixtures/varnolet-table1-text5.mdb" "$portable/Alte Kontakte.mdb"
status=0
error=$(wine "$portable_win\\varnolet-db.exe" import-mdb "$portable_win\\Alte Kontakte.mdb" \
  "$portable_win\\importiert.mdb" 2>&1 >/dev/null) || status=$?
notes=$(sqlite3 "$portable/importiert.mdb" \
  "SELECT Notes FROM Table1 WHERE Name = 'Person 000005'" 2>/dev/null) || true
check "varnolet-db.exe import-mdb keeps non-ASCII text ($status: $notes${error//$'\r'/})" \
  test "$status" -eq 0 -a "$notes" = "Note for 5 Grüße ☺"
rm -f "$portable/Alte Kontakte.mdb" "$portable/importiert.mdb"

# The window, started from another working directory, finds the database beside itself.
(cd "$drive_c" && exec wine "$portable_win\\varnolet.exe") &
program=$!
window=$(wait_for_window Varnolet 300)
check "the window shows" test -n "$window"
if [ -n "$window" ]; then
  # No window manager: the window gets the keyboard only when given the focus.
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 1.5 # the first paints under Wine come late
  import -window "$window" "$screenshot"
  check "a screenshot was taken" test -s "$screenshot"
  # Wine hands the window's frame to X as Motif hints: flags, functions, decorations. A
  # fixed frame offers neither resizing (function 2, decoration 4) nor maximising (16, 64).
  motif=$(xprop -id "$window" _MOTIF_WM_HINTS 2>/dev/null | sed -nE 's/.* = (.*)/\1/p' | tr -d ' ')
  IFS=, read -r _ functions decorations _ <<<"$motif"
  check "the frame offers no resizing or maximising ($motif)" \
    test -n "$decorations" -a $((functions & 18)) -eq 0 -a $((decorations & 68)) -eq 0
  check "the frame can still be moved and closed ($motif)" \
    test -n "$functions" -a $((functions & 36)) -eq 36
  hints=$(xprop -id "$window" WM_NORMAL_HINTS 2>/dev/null)
  minimum=$(sed -nE 's/.*minimum size: (.*)/\1/p' <<<"$hints")
  maximum=$(sed -nE 's/.*maximum size: (.*)/\1/p' <<<"$hints")
  check "the frame's smallest and largest size are one ($minimum, $maximum)" \
    test -n "$minimum" -a "$minimum" = "$maximum"
  xdotool key alt+c # Close: "Do You want to Exit?"
  question=$(wait_for_window Exit 100)
  check "Close asks first" test -n "$question"
  if [ -n "$question" ]; then
    xdotool windowfocus "$question" 2>/dev/null || true
    sleep 0.5 # a new box under Wine is black for a moment and ignores keys until painted
    xdotool key --window "$question" y
    farewell=$(wait_for_window "Thank You" 100)
    check "the farewell shows" test -n "$farewell"
    if [ -n "$farewell" ]; then
      xdotool windowfocus "$farewell" 2>/dev/null || true
      sleep 0.5
      xdotool key --window "$farewell" Return
    fi
  fi
  wait_for_end "$program" 100
  check "the program ends after the farewell (status $end_status)" test "$end_status" = 0
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# --- The installer ---------------------------------------------------------------------
local_app_data="$drive_c/users/$wine_user/AppData/Local"
installed="$local_app_data/Programs/Varnolet"
installed_win="C:\\users\\$wine_user\\AppData\\Local\\Programs\\Varnolet"
shortcut="$drive_c/users/$wine_user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Varnolet.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnolet'
rm -rf "$installed" "$shortcut"

# Waits for the uninstaller, which copies itself away and returns before the work is done.
wait_for_uninstall() {
  for _ in $(seq 300); do
    [ ! -e "$installed/uninstall.exe" ] && [ ! -e "$shortcut" ] && return 0
    sleep 0.1
  done
  return 1
}
registered() { wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1; }

status=0
wine "$setup_file" /S || status=$?
check "the silent install succeeds" test "$status" -eq 0
check "it installs into %LOCALAPPDATA%\\Programs\\Varnolet" test -f "$installed/varnolet.exe"
check "it installs the platform plugin" test -f "$installed/platforms/qwindows.dll"
check "it installs libmdb for import-mdb" test -f "$installed/libmdb-3.dll"
check "it installs the uninstaller" test -f "$installed/uninstall.exe"
check "it adds the Start-menu shortcut" test -f "$shortcut"
check "it adds the Apps & features entry" registered
count=$(sqlite3 "$installed/varnolet.mdb" 'SELECT count(*) FROM Table1' 2>&1) || true
check "it leaves an empty contact list where the program looks ($count)" test "$count" = 0

# The program from the Start menu opens that list: no message box, the window alone.
(cd "$drive_c" && exec wine "$installed_win\\varnolet.exe") &
program=$!
window=$(wait_for_window Varnolet 300)
check "the installed program's window shows" test -n "$window"
sleep 2 # a box about the list would follow the window at once
boxes=$(xdotool search --onlyvisible --name '^Varnolet$' 2>/dev/null | wc -l)
check "the installed program opens its list without a message ($boxes windows)" test "$boxes" -eq 1
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# A list of the user's own, to keep through what follows.
rm "$installed/varnolet.mdb"
wine "$installed_win\\varnolet-db.exe" demo "$installed_win\\varnolet.mdb" >/dev/null 2>&1 || true
check "the installed folder takes a varnolet.mdb" test -s "$installed/varnolet.mdb"
contacts=$(sha256sum <"$installed/varnolet.mdb")

status=0
wine "$installed_win\\uninstall.exe" /S || status=$?
check "the silent uninstall starts" test "$status" -eq 0
check "the uninstall ends" wait_for_uninstall
check "it removes the program" test ! -e "$installed/varnolet.exe" -a ! -e "$installed/Qt6Core.dll"
check "it removes the plugins" test ! -e "$installed/platforms"
check "it removes the shortcut" test ! -e "$shortcut"
if registered; then fail "it removes the Apps & features entry"; else pass "it removes the Apps & features entry"; fi
check "it leaves the user's varnolet.mdb as it was" \
  test -f "$installed/varnolet.mdb" -a "$contacts" = "$(sha256sum <"$installed/varnolet.mdb" 2>/dev/null)"

wine "$setup_file" /S || true
check "a new install keeps the contacts" \
  test -f "$installed/varnolet.exe" -a "$contacts" = "$(sha256sum <"$installed/varnolet.mdb")"
# The uninstaller's pages as a user goes through them, leaving the box to delete the
# contacts unticked: its last message says where they stay.
wine "$installed_win\\uninstall.exe" &
uninstaller=$!
title="Varnolet $zip_version Uninstall"
page=$(wait_for_window "$title: Confirmation" 300)
check "the uninstaller shows its first page" test -n "$page"
said=""
if [ -n "$page" ]; then
  press_return "$page"
  page=$(wait_for_window "$title: Installation Options" 100)
  check "the uninstaller offers to delete the contacts" test -n "$page"
  if [ -n "$page" ]; then
    press_return "$page"
    for _ in $(seq 100); do
      said=$(wine "$message_box_text" "$title" --ok 2>/dev/null) && break
      sleep 0.1
    done
    said=${said//$'\r'/}
    page=$(wait_for_window "$title: Completed" 100)
    [ -z "$page" ] || press_return "$page"
  fi
fi
check "the uninstaller says where the kept contacts are ($said)" \
  grep -qF "Your contacts stay in \"$installed_win\\varnolet.mdb\"." <<<"$said"
wait_for_uninstall || true
wait "$uninstaller" 2>/dev/null || true
check "it keeps them there" \
  test ! -e "$installed/varnolet.exe" -a "$contacts" = "$(sha256sum <"$installed/varnolet.mdb")"

wine "$setup_file" /S || true
wine "$installed_win\\uninstall.exe" /S /DELETECONTACTS || true
wait_for_uninstall || true
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.1; done
check "uninstall with /DELETECONTACTS removes the contacts and the folder" test ! -e "$installed"

if [ "$failures" -gt 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "every package check passed"
