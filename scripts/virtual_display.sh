# SPDX-License-Identifier: MIT
# Sourced by what needs an X display of its own. start_virtual_display SIZE starts Xvfb on a
# display that it picks itself and names (-displayfd), so that runs side by side never take the
# same one; exports DISPLAY, waits until the display answers, and leaves Xvfb's process id in
# virtual_display_pid for the caller to end.
start_virtual_display() {
  local size=$1 named
  named=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  virtual_display_pid=$!
  for _ in $(seq 100); do [ -s "$named" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$named")"
  rm -f "$named"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
