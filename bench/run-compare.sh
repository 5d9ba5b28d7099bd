#!/bin/sh
# The comparison benchmark in one command: installs the corpus package and
# Xapian, builds with optimisation in build/ (or $BUILD), and prints the
# table of our engine against SQLite FTS5 and Xapian on the corpus and on
# one ten times larger made from it.
#   bench/run-compare.sh [--quick] [--reuse 1] [--scales 1,10] [--queries N] [--reps N]
# --quick: the 1x corpus only, 3 queries a band, one timed run.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
if [ "${1:-}" = "--quick" ]; then
    shift
    set -- --scales 1 --queries 3 --reps 1 "$@"
fi
sh scripts/setup.sh --bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DYM_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j2 --target compare_bench ftindex ymsvr rootfs >/dev/null
YM_ROOT="$PWD/$BUILD/root" exec "$BUILD/bin/compare_bench" \
    --source /usr/share/doc/linux-doc-6.1/Documentation \
    --work "$PWD/$BUILD/bench-compare" \
    --ftindex "$PWD/$BUILD/bin/ftindex" \
    --ymsvr "$PWD/$BUILD/bin/ymsvr" "$@"
