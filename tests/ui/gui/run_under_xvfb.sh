#!/usr/bin/env bash
# Runs a test on a private X server: Xvfb picks a free display number itself (-displayfd),
# so parallel runs and machines without a display both work. The screen is 1280x800 unless
# ORVANE_XVFB_SCREEN names another (a window at 150 % needs more).
set -euo pipefail
dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "${ORVANE_XVFB_SCREEN:-1280x800x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
# SDL draws on X itself; the Windows build's tests, under Wine, name SDL's Windows driver in
# ORVANE_SDL_VIDEODRIVER.
export LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=${ORVANE_SDL_VIDEODRIVER:-x11}
# llvmpipe draws on the calling thread: no rasterizer thread per core left running at exit,
# where LeakSanitizer's stop-the-world once crashed among them, and none competing with the
# other tests on a small machine. The pictures are the same.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
"$@"
