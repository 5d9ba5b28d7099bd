#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test (arguments go to ctest).
#
#   scripts/test.sh --tsan   builds the gateway and the server with
#                            ThreadSanitizer in build-tsan/ and runs the
#                            gateway's many-users test on it
#                            (SESSIONS, SOAK_SEC: see web/gateway_test.py)
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--tsan" ]; then
    ./scripts/setup.sh
    cmake -S . -B build-tsan -DYM_TSAN=ON -DYM_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-tsan -j"$(nproc)" --target drusk-web ymsvr ftindex rootfs
    # The gateway's threads are what is checked; halt on the first report.
    # The server's connection processes act on kill signals from the handler
    # while they wait in a read (their quiet point): not what is checked here.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0 suppressions=$PWD/web/tsan.supp" \
        exec python3 web/gateway_test.py "$PWD/build-tsan"
fi
./scripts/setup.sh --browser
cmake -S . -B build-asan -DYM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$(nproc)"
cd build-asan
ctest --output-on-failure -j"$(nproc)" "$@"
