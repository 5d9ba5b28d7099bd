#!/bin/sh
# Builds the graphics samples in build/ and takes a screenshot of each one's
# window on a virtual X server (Xvfb, 1024x768x24) of the script's own:
# samples/screenshots/arclet.png and winlet.png, or in the folder given.
#
#   scripts/screenshot-samples.sh [out-dir]
set -eu
cd "$(dirname "$0")/.."
out=${1:-samples/screenshots}
./scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target arclet winlet
mkdir -p "$out"

tmp=$(mktemp -d)
xvfb=""
kid=""
cleanup() {
    for p in $kid $xvfb; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number and writes it once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 +iglx -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$tmp/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { cat "$tmp/xvfb.log" >&2; echo "screenshot: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
display=:$(head -n 1 "$tmp/display")

# shoot PROGRAM WINDOW-PATTERN: runs the program, waits for a top-level
# window whose xwininfo line matches the pattern and saves it as PNG.
shoot() {
    DISPLAY=$display YM_SAMPLE_SLEEP=5 "build/bin/$1" &
    kid=$!
    tries=0
    win=""
    while [ -z "$win" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "screenshot: no window from $1" >&2; exit 1; }
        sleep 0.1
        win=$(xwininfo -display "$display" -root -children | grep -E "$2" | awk '{print $1; exit}') || true
    done
    # Time for the drawing calls that follow the window's appearance.
    sleep 1
    xwd -display "$display" -id "$win" -silent |
        convert xwd:- -define png:exclude-chunks=date,time "$out/$1.png"
    wait "$kid"
    kid=""
    echo "screenshot: $out/$1.png"
}

shoot arclet '"vexlGL arcs"'
shoot winlet ' 100x100\+0\+0 '
