#!/bin/sh
# Runs every fuzz target for SECONDS (default 60) and prints, per target,
# the executions per second, the coverage reached (libFuzzer's edge count
# and features), the corpus size, the seconds it ran and the findings.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]      e.g. bench/fuzz.sh 600 fuzz_frame
#
# Builds with clang, libFuzzer, ASan and UBSan in build-fuzz/ (or $BUILD).
# Each target starts from its seeds (DIR/fuzz/NAME/seed) and its kept crash
# inputs, and grows a working corpus in $BUILD/fuzz-corpus/NAME that later
# runs go on from. An input that crashes a target, leaks or times out is
# written to $BUILD/fuzz-findings/NAME/ and ends that target's run: after
# fixing the fault, copy it to the target's crash/ folder, where ctest
# replays it in every test run.
#
# An input counts as hung after TIMEOUT seconds (default 10) of wall time.
# On a machine busy with other work a starved fuzzer can pass that on an
# input that replays in milliseconds: replay a timeout before believing it
# (build-fuzz/fuzz/fuzz_NAME FILE), or raise TIMEOUT for such runs.
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
BUILD=${BUILD:-build-fuzz}
sh scripts/setup.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DYM_FUZZ=ON -DYM_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cut -d' ' -f1 "$BUILD/fuzz/targets.txt")
[ $# -gt 0 ] && targets="$*"
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"${JOBS:-2}" --target $targets >/dev/null

printf '%-16s %10s %8s %8s %8s %8s %s\n' target exec/s cov ft corpus seconds findings
total=0
for t in $targets; do
    corpus=$(awk -v t="$t" '$1 == t { print $2 }' "$BUILD/fuzz/targets.txt")
    name=${t#fuzz_}
    work="$BUILD/fuzz-corpus/$name"
    found="$BUILD/fuzz-findings/$name"
    mkdir -p "$work" "$found"
    log="$BUILD/fuzz-findings/$name.log"
    dirs="$work $corpus/seed"
    [ -d "$corpus/crash" ] && dirs="$dirs $corpus/crash"
    before=$(ls "$found" | wc -l)
    start=$(date +%s)
    # -close_fd_mask=2: the targets' own messages on standard error (a
    # refused frame is reported there) would slow the run; the fuzzer and
    # the sanitizers still report.
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout="${TIMEOUT:-10}" -rss_limit_mb=2048 \
        -max_len=65536 -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$found/" $dirs >"$log" 2>&1 || true
    took=$(($(date +%s) - start))
    after=$(ls "$found" | wc -l)
    new=$((after - before))
    total=$((total + new))
    # The last status line of the run: "#N DONE cov: C ft: F corp: K/..."
    # (or the last "pulse"/"NEW" line when the run stopped early).
    stat=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -1)
    cov=$(echo "$stat" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$stat" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
    eps=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    files=$(ls "$work" | wc -l)
    note="$new new"
    [ "$new" -gt 0 ] && note="$new new in $found (see $log)"
    printf '%-16s %10s %8s %8s %8s %8s %s\n' "$name" "${eps:-?}" "${cov:-?}" "${ft:-?}" "$files" "$took" "$note"
done
[ "$total" -eq 0 ] || { echo "fuzz: $total finding(s)"; exit 1; }
