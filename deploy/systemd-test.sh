#!/bin/sh
# Installs the built Debian packages on a clean Debian machine whose init is
# systemd, and checks the service the way its operator meets it: installed
# and running as the user ymsvr, the journal saying where databases go, a
# login and search over the port, indexing by ymsvr-index.service and its
# timer, a restart after the listener is killed, a clean stop, an upgrade
# that keeps the administrator's choices, a purge, and an install made
# while no systemd runs.
#
# The machine is a container booted by systemd-nspawn over a minimal
# bookworm root that debootstrap makes from the Debian mirror, kept in
# build-systemd-test/base so that a rerun only copies it. The container has
# a network of its own (its port 6004 is not the host's), so the packages'
# dependencies are fetched from the mirror first, by apt in the unbooted
# root, and apt in the booted machine, which cannot reach the mirror, takes
# them from that cache (a dependency missing there fails the install).
#
# Needs root, the packages of scripts/setup.sh --systemd-test and the
# mirror; it is not part of the test suite.
#   deploy/systemd-test.sh [--no-build] [--keep] [--new-base]
#     --no-build  use the packages already in build-pkg/
#     --keep      leave the machine's root in build-systemd-test/machine
#     --new-base  make the cached base root again
set -eu
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build-systemd-test
base=$work/base
machine=$work/machine
MIRROR=${MIRROR:-http://deb.debian.org/debian}
SECURITY_MIRROR=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}
PORT=6004

build=1 keep="" newbase=""
for arg in "$@"; do
    case $arg in
        --no-build) build="" ;;
        --keep) keep=1 ;;
        --new-base) newbase=1 ;;
        *) echo "usage: $0 [--no-build] [--keep] [--new-base]" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" != 0 ]; then
    echo "systemd-test: needs root (debootstrap, systemd-nspawn)" >&2
    exit 2
fi
for tool in debootstrap systemd-nspawn nsenter; do
    command -v $tool >/dev/null || { echo "systemd-test: $tool missing; run scripts/setup.sh --systemd-test" >&2; exit 2; }
done

say() { printf 'systemd-test: %s\n' "$*"; }

if [ -n "$build" ]; then
    scripts/package.sh
fi
set -- build-pkg/ymsvr_*.deb
main_deb=$1
set -- build-pkg/ymsvr-root_*.deb
root_deb=$1
[ -f "$main_deb" ] && [ -f "$root_deb" ] || { echo "systemd-test: no packages in build-pkg/" >&2; exit 2; }

# The base root: what "a clean machine" means here, made once.
mkdir -p "$work"
if [ -n "$newbase" ]; then rm -rf "$base"; fi
if [ ! -d "$base" ]; then
    say "making the base root (debootstrap bookworm from $MIRROR)"
    rm -rf "$base.tmp"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$base.tmp" "$MIRROR" \
        > "$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; exit 1; }
    cat > "$base.tmp/etc/apt/sources.list" <<EOF
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb $SECURITY_MIRROR bookworm-security main
EOF
    echo ymsvr-test > "$base.tmp/etc/hostname"
    rm -rf "$base.tmp/var/cache/apt/archives/"*.deb
    mv "$base.tmp" "$base"
fi

nspawn_pid=""
# Shuts the machine down, if it runs.
shut_down() {
    if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
        # nspawn turns a first SIGTERM into an orderly shutdown of the
        # machine, a second one into its immediate end.
        for sig in TERM TERM KILL; do
            kill -$sig "$nspawn_pid" 2>/dev/null || true
            i=0
            while kill -0 "$nspawn_pid" 2>/dev/null && [ $i -lt 30 ]; do sleep 1; i=$((i + 1)); done
        done
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    nspawn_pid=""
    rm -f "$work/machine.pid"
}
cleanup() {
    shut_down
    if [ -z "$keep" ]; then rm -rf "$machine"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A machine of an earlier run that is still up keeps its root.
if [ -f "$work/machine.pid" ] && kill -0 "$(cat "$work/machine.pid")" 2>/dev/null; then
    echo "systemd-test: the machine of an earlier run still runs (nspawn pid $(cat "$work/machine.pid"))" >&2
    exit 1
fi
say "copying the base root"
rm -rf "$machine" "$work/boot.log"
cp -a "$base" "$machine"
mkdir -p "$machine/root/pkgs"
cp "$main_deb" "$root_deb" "$machine/root/pkgs/"
main_deb=/root/pkgs/$(basename "$main_deb")
root_deb=/root/pkgs/$(basename "$root_deb")

# Flags of every nspawn: no machine registration (the host may run no
# machine manager), and stay in the caller's scope.
nspawn() { systemd-nspawn -q -D "$machine" --register=no --keep-unit "$@"; }
say "fetching the declared dependencies from the mirror"
nspawn --pipe env DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -q && apt-get install -y -q --download-only $main_deb $root_deb" \
    > "$work/download.log" 2>&1 || { tail -20 "$work/download.log" >&2; exit 1; }

leader=""
# Boots the machine and waits for its start-up to finish; sets leader, its
# init's process id on the host.
boot_machine() {
    say "booting the machine (log: $work/boot.log)"
    # (not through the function: $! must be nspawn itself, whose child is
    # the machine's init)
    systemd-nspawn -q -D "$machine" --register=no --keep-unit --private-network --console=read-only -b \
        >> "$work/boot.log" 2>&1 &
    nspawn_pid=$!
    echo $nspawn_pid > "$work/machine.pid"
    leader=""
    i=0
    while [ -z "$leader" ] && [ $i -lt 30 ]; do
        sleep 1
        leader=$(cat "/proc/$nspawn_pid/task/$nspawn_pid/children" 2>/dev/null | awk '{print $1}')
        i=$((i + 1))
    done
    [ -n "$leader" ] || { tail -20 "$work/boot.log" >&2; echo "systemd-test: the machine did not start" >&2; exit 1; }
    state=$(timeout 120 nsenter -t "$leader" -a systemctl is-system-running --wait 2>/dev/null || true)
    say "machine booted: $state"
    if [ "$state" != running ]; then
        inside systemctl --failed --no-pager || true
        [ "$state" = degraded ] || exit 1
    fi
}
# Runs a command in the machine, in all its namespaces, with a clean
# environment.
inside() {
    nsenter -t "$leader" -a env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive SYSTEMD_PAGER= "$@"
}

failures=0
pass() { say "ok: $*"; }
fail() {
    say "FAIL: $*"
    failures=$((failures + 1))
}
# Runs a check; prints its output when it fails.
check() {
    what=$1
    shift
    if out=$("$@" 2>&1); then pass "$what"; else
        fail "$what"
        printf '%s\n' "$out" | tail -30 | sed 's/^/    /'
    fi
}
prop() { inside systemctl show -P "$2" "$1"; }
# Waits (at most 30 s) for the server's port to take connections.
port_open() {
    n=0
    while [ $n -lt 30 ]; do
        if inside bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null; then return 0; fi
        sleep 1
        n=$((n + 1))
    done
    return 1
}
# The user of the service's main process, once it has one.
main_user() {
    pid=$(prop ymsvr.service MainPID)
    [ "$pid" != 0 ] && inside stat -c %U "/proc/$pid"
}
# A search over the port whose hit list must contain $2.
search_finds() { inside drusk -s 127.0.0.1 -p $PORT search $1 | grep -F "$2"; }
journal_has() { inside journalctl -b --no-pager -u "$1" | grep -F "$2"; }
is() { [ "$1" = "$2" ] || { echo "\"$1\", not \"$2\""; return 1; }; }

boot_machine
check "ymsvr installs with apt from the mirror's packages" inside apt-get install -y -q "$main_deb"
check "the server takes connections on port $PORT" port_open
check "ymsvr.service is active" inside systemctl is-active ymsvr.service
check "ymsvr.service and ymsvr-index.timer are enabled" inside systemctl is-enabled ymsvr.service ymsvr-index.timer
check "the server runs as ymsvr" is "$(main_user || true)" ymsvr
check "the journal says where databases go" journal_has ymsvr.service "databases are read from /var/lib/ymsvr/db"
check "a login and search find the welcome database" search_finds welcome welcome
check "systemd-analyze verify accepts the units" inside sh -c \
    'out=$(systemd-analyze verify ymsvr.service ymsvr-index.service ymsvr-index.timer 2>&1); printf "%s\n" "$out"; [ -z "$out" ]'
check "ymsvr-index.timer is listed" sh -c "nsenter -t $leader -a systemctl list-timers --all --no-pager | grep -F ymsvr-index.timer"

# Indexing: a document folder named in YMSVR_INDEX becomes a database.
inside mkdir -p /srv/kb/notes
printf 'Harbour notes\n\nThe lighthouse keeper logs every passing ship.\n' > "$machine/srv/kb/notes/harbour.txt"
index_setting='YMSVR_INDEX="notes=/srv/kb/notes"'
inside sed -i "s|^YMSVR_INDEX=.*|$index_setting|" /etc/default/ymsvr
check "systemctl start ymsvr-index.service succeeds" inside systemctl start ymsvr-index.service
check "the indexed database is searched" search_finds "-d notes lighthouse" harbour

# Restart on failure: the listener killed with SIGKILL comes back.
old=$(prop ymsvr.service MainPID)
inside sh -c 'kill -KILL "$1"' - "$old"
restarted() {
    n=0
    while [ $n -lt 30 ]; do
        new=$(prop ymsvr.service MainPID)
        if [ "$new" != 0 ] && [ "$new" != "$old" ] && [ "$(prop ymsvr.service ActiveState)" = active ]; then
            return 0
        fi
        sleep 1
        n=$((n + 1))
    done
    inside systemctl status --no-pager ymsvr.service
    return 1
}
check "the service restarts after kill -9 of the listener" restarted
check "the restarted server takes connections" port_open
check "the restarted server answers" search_finds welcome welcome

# The optional platform root: the running server moves to it.
check "ymsvr-root installs" inside apt-get install -y -q "$root_deb"
# The platform root the server's main process runs with, if any.
server_root() {
    pid=$(prop ymsvr.service MainPID)
    inside sh -c "tr '\\0' '\\n' < /proc/$pid/environ" | sed -n 's/^YM_ROOT=//p'
}
check "the server runs with the platform root" is "$(server_root)" /usr/lib/ymsvr/root
check "the server answers with the platform root" search_finds welcome welcome
check "ymsvr-root removes" inside apt-get remove -y -q ymsvr-root
check "the server no longer runs with the removed root" is "$(server_root)" ""
check "without the platform root, the server takes connections" port_open

# A stop ends every process of the service, with success.
check "systemctl stop ymsvr succeeds" inside systemctl stop ymsvr.service
stopped() {
    is "$(prop ymsvr.service ActiveState)" inactive && is "$(prop ymsvr.service Result)" success &&
        ! inside bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" 2>/dev/null
}
check "the stopped service is inactive, its result success, its port closed" stopped

# An upgrade keeps what the administrator chose: the settings, and a
# service switched off.
inside systemctl disable ymsvr.service > /dev/null 2>&1
check "the packages install again over themselves" inside apt-get install -y -q --reinstall "$main_deb" "$root_deb"
check "the upgrade keeps the settings of /etc/default/ymsvr" inside grep -qx "$index_setting" /etc/default/ymsvr
check "the upgrade leaves the disabled service disabled" is "$(inside systemctl is-enabled ymsvr.service || true)" disabled
check "the upgrade leaves the stopped service stopped" is "$(prop ymsvr.service ActiveState)" inactive
inside systemctl enable --now ymsvr.service > /dev/null 2>&1
check "enabled again, the service takes connections" port_open
check "enabled again, the service answers" search_finds welcome welcome

check "the packages purge" inside apt-get purge -y -q ymsvr-root ymsvr
purged() {
    left=$(inside sh -c 'ls -d /lib/systemd/system/ymsvr* /etc/systemd/system/ymsvr* \
        /etc/systemd/system/*/ymsvr* /var/lib/ymsvr /etc/default/ymsvr 2>/dev/null' || true)
    [ -z "$left" ] || { echo "left: $left"; return 1; }
    is "$(prop ymsvr.service LoadState)" not-found
}
check "the purge leaves no unit, no setting and no data" purged

# Installed while no systemd runs (a machine image being made), the
# service is enabled and starts at the next boot.
journal() { inside journalctl -b --no-pager -u ymsvr.service -u ymsvr-index.service | tail -40; }
if [ $failures -ne 0 ]; then
    say "the service's journal:"
    journal
fi
shut_down
check "the packages install with no systemd running" nspawn --pipe --private-network \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$main_deb" "$root_deb"
boot_machine
check "the service runs after the boot" port_open
check "the service answers after the boot" search_finds welcome welcome

if [ $failures -ne 0 ]; then
    say "the service's journal:"
    journal
    say "$failures check(s) failed"
    exit 1
fi
say "all checks passed"
