#!/bin/sh
# Builds the Debian packages ymsvr and ymsvr-root (cmake/YmPackage.cmake)
# into build-pkg/: a release build without tests, then CPack.
#   scripts/package.sh            # then: dpkg -i build-pkg/ymsvr_*.deb ...
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DYM_TESTS=OFF -DYM_SANITIZE=OFF \
    -DYM_HOST_SPOOLERS=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-pkg -j"${JOBS:-2}"
(cd build-pkg && cpack -G DEB)
ls -l build-pkg/*.deb
