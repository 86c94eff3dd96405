#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs on a list on a PostgreSQL server, under Wine on a virtual X display
# that the caller provides (DISPLAY, WINEPREFIX): the test server of scripts/test-postgresql.sh
# reached on 127.0.0.1 with a password (scram-sha-256), once over TLS checked against the
# test's own authority; varnolet-db.exe makes the list and copies a file onto it and back,
# byte for byte; varnolet.exe shows the list and saves a change typed into the window.
# Usage: server_test.sh FOLDER   (the folder of varnolet.exe, varnolet-db.exe and their DLLs)
set -euo pipefail
folder=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)

export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# The programs must find everything in their own folder.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM PGHOST PGPORT PGUSER PGDATABASE PGPASSWORD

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

state=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wine-server.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-wine-files.XXXXXX")
program=""
finish() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  bash "$repo/scripts/test-postgresql.sh" stop "$state" || true
  rm -rf "$state" "$work"
}
trap finish EXIT
bash "$repo/scripts/test-postgresql.sh" start "$state"
port=$(cat "$state/port")
socket="postgresql://varnolet@/postgres?host=$(cat "$state/socket")&port=$port"
sql() { psql "$socket&options=-csearch_path%3Dwine" -X -q -t -A -c "$1"; }
psql "$socket" -X -q -c "CREATE SCHEMA wine"

# Wine sees the machine's folders under Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }
list="postgresql://varnolet:varnolet-test@127.0.0.1:$port/postgres?options=-csearch_path%3Dwine"
shown="varnolet@127.0.0.1:$port/postgres"
tls="$list&sslmode=verify-full&sslrootcert=Z:$state/ca.crt"
# Bounded: a program that hangs under Wine fails its check instead of the whole run. Its
# answers go through a file: a Wine service it may start would hold a pipe open for ever.
db() { (cd "$work" && timeout 120 wine "$(win "$folder")\\varnolet-db.exe" "$@"); }
# Runs varnolet-db.exe; sets status and out (both its streams).
run_db() {
  status=0
  db "$@" >"$work/answer" 2>&1 </dev/null || status=$?
  out=$(tr -d '\r' <"$work/answer")
}

run_db create "$list"
check "varnolet-db.exe create makes Table1 on the server ($status: $out)" \
  test "$status" -eq 0 -a "$(sql "SELECT count(*) FROM \"Table1\"")" = 0
check "its answer names the list without the password" \
  grep -q "'$shown'" <<<"$out"
check "no answer shows the password" test "${out/varnolet-test/}" = "$out"

# A file made on Windows, onto the server over TLS and back.
run_db demo demo.mdb 30
run_db copy --append demo.mdb "$tls"
check "varnolet-db.exe copies a file onto the server over TLS ($status: $out)" \
  test "$status" -eq 0 -a "$(sql "SELECT count(*) FROM \"Table1\"")" = 30
run_db copy "$list" back.mdb
check "varnolet-db.exe copies the list back into a new file ($status: $out)" \
  test "$status" -eq 0 -a -f "$work/back.mdb"
run_db export-csv demo.mdb demo.csv
run_db export-csv back.mdb back.csv
run_db export-csv "$list" server.csv
check "the copy back exports the same bytes as the file" cmp -s "$work/demo.csv" "$work/back.csv"
check "the list exports the same bytes as the file" cmp -s "$work/demo.csv" "$work/server.csv"
run_db export-csv "postgresql://varnolet:wrong-varnolet-test@127.0.0.1:$port/postgres"
check "a wrong password is refused without being shown ($status)" \
  test "$status" -eq 1 -a "${out/varnolet-test/}" = "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Another authority" \
  -keyout "$work/other.key" -out "$work/other.crt" >/dev/null 2>&1
run_db export-csv "$list&sslmode=verify-full&sslrootcert=Z:$work/other.crt"
check "a server whose certificate another authority signed is refused ($status: $out)" \
  test "$status" -eq 1 -a "${out/varnolet-test/}" = "$out"
first=$(sql "SELECT \"Name\" FROM \"Table1\" ORDER BY id LIMIT 1")
address=$(sql "SELECT \"Address\" FROM \"Table1\" ORDER BY id LIMIT 1")

# The window on the list: its title names it, and a change typed into it is saved.
(cd "$work" && exec wine "$(win "$folder")\\varnolet.exe" "$list" >/dev/null 2>&1 </dev/null) &
program=$!
window=$(wait_for_window "Varnolet - $shown" 300)
check "the window shows the list in its title" test -n "$window"
if [ -n "$window" ]; then
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 1.5 # the first paints under Wine come late
  # The Name box has the focus. Update saves only if the server still holds what the box
  # showed, so a save proves the window showed the first contact as stored.
  xdotool key ctrl+a
  xdotool type --delay 20 "Saved under Wine"
  xdotool key alt+u
  saved=""
  for _ in $(seq 100); do
    saved=$(sql "SELECT \"Name\" FROM \"Table1\" ORDER BY id LIMIT 1")
    [ "$saved" = "Saved under Wine" ] && break
    sleep 0.1
  done
  check "the window saved the typed name of '$first' ($saved)" test "$saved" = "Saved under Wine"
  check "and left the other columns as they were" \
    test "$(sql "SELECT \"Address\" FROM \"Table1\" ORDER BY id LIMIT 1")" = "$address"
  xdotool key alt+c # Close: "Do You want to Exit?"
  question=$(wait_for_window Exit 100)
  if [ -n "$question" ]; then
    xdotool windowfocus "$question" 2>/dev/null || true
    sleep 0.5
    xdotool key --window "$question" y
    farewell=$(wait_for_window "Thank You" 100)
    if [ -n "$farewell" ]; then
      xdotool windowfocus "$farewell" 2>/dev/null || true
      sleep 0.5
      xdotool key --window "$farewell" Return
    fi
  fi
fi
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  fail "varnolet.exe did not end after Close"
  kill -9 "$program" 2>/dev/null || true
fi
wait "$program" 2>/dev/null || true
program=""

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) of the server under Wine failed" >&2
  exit 1
fi
echo "the server under Wine: every check passed"
