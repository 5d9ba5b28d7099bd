#!/bin/sh
# Builds the Debian packages (ymsvr, ymsvr-root, drusk, drusk-web, the
# libraries and their -dev packages, ymsvr-samples; cmake/YmPackage.cmake,
# docs/install.md) into build-pkg/: a release build without tests, then CPack.
#   scripts/package.sh            # then: apt-get install ./build-pkg/ymsvr_*.deb ...
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DYM_TESTS=OFF -DYM_SANITIZE=OFF \
    -DYM_HOST_SPOOLERS=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-pkg -j"${JOBS:-2}"
(cd build-pkg && cpack -G DEB)
ls -l build-pkg/*.deb
