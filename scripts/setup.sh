#!/bin/sh
# Installs everything the project needs on a Debian machine. Safe to run any
# number of times: it only calls apt-get when a package is missing.
set -eu

PACKAGES="
build-essential
cmake
pkg-config
googletest
libgtest-dev
libgmock-dev
libsqlite3-dev
zlib1g-dev
sqlite3
libutf8proc-dev
libstemmer-dev
libzstd-dev
groff-base
groff
bsdextrautils
gzip
procps
iproute2
libx11-dev
libpng-dev
libcpp-httplib-dev
libreadline-dev
libpam0g-dev
libpam-wrapper
libssl-dev
openssl
man-db
manpages
manpages-dev
libgl-dev
libglx-mesa0
libgl1-mesa-dri
"

# For the graphics samples' display tests and screenshots: a virtual X
# server and its tools. Where they cannot be installed, setup goes on and
# those tests skip.
DISPLAY_PACKAGES="
xvfb
x11-apps
x11-utils
imagemagick
"

# Only for the tests of the web gateway (scripts/setup.sh --browser, which
# scripts/test.sh passes): a headless browser and the interpreter of the
# script that drives it. Where it cannot be installed,
# setup goes on and those tests skip.
BROWSER_PACKAGES="
chromium
python3
"

# For the deployment: the load balancer of the several-server test and the
# Debian package tools (scripts/package.sh). Where they cannot be installed,
# setup goes on and the several-server test is skipped.
DEPLOY_PACKAGES="
haproxy
dpkg-dev
"

# Only for the benchmarks (scripts/setup.sh --bench): a real corpus.
BENCH_PACKAGES="
linux-doc-6.1
libxapian-dev
"
# Only for fuzzing (scripts/setup.sh --fuzz, bench/fuzz.sh): clang with its
# libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES="
clang
libclang-rt-dev
"
# Only for the test of the packages under a booted systemd
# (scripts/setup.sh --systemd-test, deploy/systemd-test.sh): a Debian root
# made from the mirror, and the container that boots it.
SYSTEMD_TEST_PACKAGES="
debootstrap
systemd-container
"
browser=""
case "${1:-}" in
    --bench) PACKAGES="$PACKAGES $BENCH_PACKAGES" ;;
    --fuzz) PACKAGES="$PACKAGES $FUZZ_PACKAGES" ;;
    --systemd-test) PACKAGES="$PACKAGES $SYSTEMD_TEST_PACKAGES" ;;
    --browser) browser=1 ;;
esac

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

updated=""
# Installs those of the packages named that are missing.
install_missing() {
    missing=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -n "$missing" ] || return 0
    echo "setup: installing$missing"
    if [ -z "$updated" ]; then
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
        updated=1
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

install_missing $PACKAGES
install_missing $DISPLAY_PACKAGES ||
    echo "setup: could not install$missing; the tests that need a display will be skipped" >&2
if [ -n "$browser" ]; then
    install_missing $BROWSER_PACKAGES ||
        echo "setup: could not install$missing; the browser tests will be skipped" >&2
fi
install_missing $DEPLOY_PACKAGES ||
    echo "setup: could not install$missing; the several-server test will be skipped" >&2

# The server keeps its lock-info file and temporary files in /usr/tmp, which
# a stock Debian machine lacks.
if [ ! -d /usr/tmp ]; then
    $SUDO mkdir -p /usr/tmp
    $SUDO chmod 1777 /usr/tmp
fi
