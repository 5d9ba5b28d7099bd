#!/bin/sh
# The load benchmark in one command: builds with optimisation in build/ (or
# $BUILD) and runs N clients of M sessions each against a server it starts
# on a small knowledge base of its own (see bench/load_bench.cc).
#   bench/run-load.sh [--clients N] [--sessions M] [--time-limit S] ...
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
sh scripts/setup.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DYM_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j2 --target load_bench ymsvr ftindex rootfs >/dev/null
YM_BIN_DIR="$PWD/$BUILD/bin" exec "$BUILD/bin/load_bench" "$@"
