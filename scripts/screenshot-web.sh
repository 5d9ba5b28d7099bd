#!/bin/sh
# Builds the server, the demo knowledge base and the web gateway in build/
# (or the build folder given) and takes screenshots of the gateway's pages in
# headless Chromium: web/screenshots/web-hits.png and web-document.png.
#
#   scripts/screenshot-web.sh [build-dir [out-dir]]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-web/screenshots}
./scripts/setup.sh --browser
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target ymsvr ftindex png2rgb rootfs drusk-web
data=$(demo/make-demo.sh -b "$build")
python3 web/screenshot.py "$build" "$data" "$out"
