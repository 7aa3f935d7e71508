#!/usr/bin/env bash
# Runs a test program under a real window manager: its own Xvfb on a free display
# (1600x1000) with openbox, so that the window manager's state of each window
# (_NET_WM_STATE, the Motif hints, frames) is what the tests read.
#   under-openbox.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool fehlt (scripts/install-deps.sh installiert es); Test übersprungen." >&2
    exit 77
  fi
done

tmp=$(mktemp -d)
xvfb=
wm=
run=
cleanup() {
  [ -n "$run" ] && kill "$run" 2>/dev/null && wait "$run" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "Xvfb ist nicht gestartet:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"

# openbox with its delivered configuration, not the user's, and without a session manager.
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm=$!
# The window manager is up once it names its check window on the root window.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "openbox ist nicht gestartet:" >&2
  cat "$tmp/openbox.log" >&2
  exit 1
fi

# In the background, so that a signal stops it and the servers at once.
QT_QPA_PLATFORM=xcb "$@" &
run=$!
wait "$run"
rc=$?
run=
exit "$rc"
