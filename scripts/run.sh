#!/bin/sh
# Builds the project in build/, brings up the demo knowledge base (manual
# pages and notes of this machine, indexed into build/demo; see
# demo/make-demo.sh) and starts the server on it in the foreground, with
# the web gateway in front of it (http://127.0.0.1:8080/).
#
#   scripts/run.sh [make-demo options]     e.g. -n 1000, or -a 8 for all of
#                                          section 8
# PORT (default 6004) chooses the server's port, WEB_PORT (default 8080) the
# gateway's; both serve on loopback only, and the server never as root. The server's external programs
# (formatters, spooler, mail, fax tools) are those of the platform root
# build/root: print jobs, mail and faxes of the stand-ins land in
# build/root/var/spool/lp, build/root/var/mail and build/root/var/spool/fax.
#
# Only what serving needs is built: the server, ftindex (and the field
# update the platform root holds), the clients drusk and drusk-web, the
# platform root and png2rgb for the demo's pictures. The tests and
# benchmarks are built by scripts/test.sh and the bench scripts.
set -eu
cd "$(dirname "$0")/.."
say() { echo "run: $*" >&2; }
start=$(date +%s)
say "1/5 checking the Debian packages the build needs (scripts/setup.sh)"
./scripts/setup.sh
say "2/5 configuring build/"
cmake -S . -B build >/dev/null
say "3/5 building the server, ftindex, drusk, drusk-web and the platform root (a first build takes minutes; make shows its progress)"
cmake --build build -j"$(nproc)" --target ymsvr ftindex dmFieldUpd drusk drusk-web rootfs png2rgb
say "4/5 making the demo knowledge base in build/demo (manual pages, notes, pictures)"
# make-demo prints the data folder as its only line on standard output; a
# failed build of the demo stops here rather than serve nothing.
data=$(demo/make-demo.sh -b build "$@")
[ -n "$data" ] && [ -d "$data" ] || { echo "run: the demo knowledge base was not built" >&2; exit 1; }
say "5/5 ready after $(( $(date +%s) - start )) s: serving $data on port ${PORT:-6004}, the web gateway on http://127.0.0.1:${WEB_PORT:-8080}/"
export FULSEARCH="$data" YM_ROOT="$PWD/build/root"
unset FULPATH
# The gateway connects to the server only when someone logs in, so it may
# start first; it ends with this script.
build/bin/drusk-web --port "${WEB_PORT:-8080}" --server "localhost:${PORT:-6004}" &
web=$!
trap 'kill "$web" 2>/dev/null || :' EXIT
trap 'exit 1' INT TERM HUP
# The demo listens on loopback only; the gateway reaches it there.
listen="-l 127.0.0.1"
# The demo never serves as root: started by root, it serves as whoever ran
# sudo, or the build folder's owner, else as the user "nobody"; that user
# is given the demo's data folder (made by this script) and must be able to
# reach it.
if [ "$(id -u)" = 0 ]; then
    user=${SUDO_USER:-$(stat -c %U "$data")}
    [ -n "$user" ] && [ "$user" != root ] || user=nobody
    # The indexes are opened for writing too (their journals): the demo's
    # own data folder, made above, goes to the user that serves it.
    chown -R "$user" "$data"
    if ! runuser -u "$user" -- test -r "$data/druskvers" -a -x build/bin/ymsvr; then
        echo "run: the user $user cannot read the demo in $data; run this script as an ordinary user" >&2
        exit 1
    fi
    echo "run: serving as $user, not as root" >&2
    # shellcheck disable=SC2086
    build/bin/ymsvr -p "${PORT:-6004}" $listen -u "$user"
else
    # shellcheck disable=SC2086
    build/bin/ymsvr -p "${PORT:-6004}" $listen
fi
