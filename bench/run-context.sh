#!/bin/sh
# The context benchmark in one command: installs the corpus package, builds
# with optimisation in build/ (or $BUILD), builds the demo knowledge base's
# documents, and prints every ratio of stored displayed texts and context
# lines over the demo's manual pages and over linux-doc (bench/context_bench.cc).
#   bench/run-context.sh [--reps N] [--reuse] [--first linuxdoc=N]
# --first linuxdoc=N measures the first N files of linux-doc in sorted order;
# --reuse keeps the indexes (and their times) of an earlier run.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
sh scripts/setup.sh --bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DYM_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j2 --target context_bench ymsvr ftindex drusk drusk-web rootfs png2rgb >/dev/null
sh demo/make-demo.sh -b "$BUILD" >/dev/null
YM_ROOT="$PWD/$BUILD/root" exec "$BUILD/bin/context_bench" \
    --ftindex "$PWD/$BUILD/bin/ftindex" --ymsvr "$PWD/$BUILD/bin/ymsvr" \
    --drusk "$PWD/$BUILD/bin/drusk" --web "$PWD/$BUILD/bin/drusk-web" \
    --work "$PWD/$BUILD/bench-context" \
    --corpus "demo=$PWD/$BUILD/demo/docs" \
    --corpus "linuxdoc=/usr/share/doc/linux-doc-6.1/Documentation" "$@"
