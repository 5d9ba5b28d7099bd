#!/bin/sh
# Installs the built Debian packages on a clean Debian machine whose init is
# systemd, and checks the service the way its operator meets it: installed
# and running as the user ymsvr, the journal saying where databases go, a
# login and search over the port, indexing by ymsvr-index.service and its
# timer, a restart after the listener is killed, a clean stop, an upgrade
# that keeps the administrator's choices, a purge, and an install made
# while no systemd runs. The other packages: the server's needs no X11 or
# GL library (its Depends, and all that apt would install with it), each
# package installs and its programs run, the gateway drusk-web serves its
# log-in page on loopback under systemd, and a purge of all leaves nothing.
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
# The package file of each package name.
deb_of() {
    set -- build-pkg/"$1"_*.deb
    [ -f "$1" ] || { echo "systemd-test: no package $1 in build-pkg/" >&2; exit 2; }
    echo "$1"
}
main_deb=$(deb_of ymsvr)
root_deb=$(deb_of ymsvr-root)
ftft_deb=$(deb_of libftft1)
imp_deb=$(deb_of libimp1)
drusk_deb=$(deb_of drusk)
web_deb=$(deb_of drusk-web)
other_debs=""
for p in libftft-dev libimp-dev libvolmux1 libvolmux-dev libvolmux-bin ymsvr-samples; do
    other_debs="$other_debs $(deb_of $p)"
done

# The libraries that mean a graphical stack: none may come with the server.
GRAPHICS='^(libx11|libxcb|libxext|libxaw|libxt|libxmu|libxrender|libgl|libglx|libegl|libgles|libopengl|libdrm|libgbm|libwayland|libvulkan|mesa|libllvm)'
server_depends=$(dpkg-deb -f "$main_deb" Depends)
if printf '%s\n' "$server_depends" | tr ',|' '\n\n' | sed 's/^ *//' | grep -Eq "$GRAPHICS"; then
    echo "systemd-test: FAIL: the server package depends on a graphics library: $server_depends" >&2
    exit 1
fi
say "ok: the server package's Depends name no X11 or GL library: $server_depends"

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
cp "$main_deb" "$root_deb" "$ftft_deb" "$imp_deb" "$drusk_deb" "$web_deb" $other_debs "$machine/root/pkgs/"
inpkgs() {
    l=""
    for f in "$@"; do l="$l${l:+ }/root/pkgs/$(basename "$f")"; done
    echo "$l"
}
main_deb=$(inpkgs "$main_deb")
root_deb=$(inpkgs "$root_deb")
web_deb=$(inpkgs "$web_deb")
other_debs=$(inpkgs $other_debs)
# The server with the libraries it needs and the client the checks use.
server_debs="$main_deb $(inpkgs "$ftft_deb" "$imp_deb" "$drusk_deb")"

# Flags of every nspawn: no machine registration (the host may run no
# machine manager), and stay in the caller's scope.
nspawn() { systemd-nspawn -q -D "$machine" --register=no --keep-unit "$@"; }
say "fetching the declared dependencies from the mirror"
nspawn --pipe env DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update -q && apt-get install -y -q --download-only $server_debs $root_deb $web_deb $other_debs" \
    > "$work/download.log" 2>&1 || { tail -20 "$work/download.log" >&2; exit 1; }
# What apt would install with the server, its recommendations included
# (ymsvr-root, drusk): no graphics library among them.
nspawn --pipe env DEBIAN_FRONTEND=noninteractive apt-get install -s -q $server_debs $root_deb \
    > "$work/server-install.txt" 2>&1 || { tail -20 "$work/server-install.txt" >&2; exit 1; }
if sed -n 's/^Inst //p' "$work/server-install.txt" | grep -E "$GRAPHICS"; then
    echo "systemd-test: FAIL: installing the server would install the graphics libraries above" >&2
    exit 1
fi
say "ok: apt would install no X11 or GL library with the server ($(grep -c '^Inst ' "$work/server-install.txt") packages)"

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
check "ymsvr installs with apt from the mirror's packages" inside apt-get install -y -q $server_debs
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
check "the packages install again over themselves" inside apt-get install -y -q --reinstall $server_debs $root_deb
check "the upgrade keeps the settings of /etc/default/ymsvr" inside grep -qx "$index_setting" /etc/default/ymsvr
check "the upgrade leaves the disabled service disabled" is "$(inside systemctl is-enabled ymsvr.service || true)" disabled
check "the upgrade leaves the stopped service stopped" is "$(prop ymsvr.service ActiveState)" inactive
inside systemctl enable --now ymsvr.service > /dev/null 2>&1
check "enabled again, the service takes connections" port_open
check "enabled again, the service answers" search_finds welcome welcome

# The other packages: each installs and its programs run; the gateway
# serves its log-in page on loopback.
check "drusk-web and the libraries' packages install" inside apt-get install -y -q $web_deb $other_debs
check "drusk-web.service is enabled and active" inside sh -c \
    'systemctl is-enabled drusk-web.service && systemctl is-active drusk-web.service'
WEB_PORT=8080
# The log-in page over the gateway's port (at most 30 s for it to listen).
login_page() {
    n=0
    while [ $n -lt 30 ]; do
        page=$(inside bash -c "exec 3<>/dev/tcp/127.0.0.1/$WEB_PORT && printf 'GET / HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3 && timeout 10 cat <&3" 2>/dev/null || true)
        if printf '%s' "$page" | grep -q 'action="/login"'; then return 0; fi
        sleep 1
        n=$((n + 1))
    done
    printf '%s\n' "$page" | head -20
    return 1
}
check "drusk-web serves its log-in page on 127.0.0.1:$WEB_PORT" login_page
# Every listening socket of the gateway's port is on loopback (the kernel's
# table: local address 0100007F, port in hex; state 0A listens).
web_loopback_only() {
    hex=$(printf '%04X' $WEB_PORT)
    socks=$(inside sh -c 'cat /proc/net/tcp /proc/net/tcp6' | awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" {print $2}')
    [ -n "$socks" ] || { echo "nothing listens on $WEB_PORT"; return 1; }
    ! printf '%s\n' "$socks" | grep -v '^0100007F:' || { echo "not loopback: $socks"; return 1; }
}
check "drusk-web listens on loopback only" web_loopback_only
check "drusk-web runs as a user of its own (DynamicUser)" sh -c \
    "pid=\$(nsenter -t $leader -a systemctl show -P MainPID drusk-web.service); u=\$(nsenter -t $leader -a stat -c %U /proc/\$pid); [ \"\$u\" != root ] && echo \$u"
# Each program starts and finds its libraries.
usage_ok() { out=$(inside "$@" 2>&1 || true); printf '%s\n' "$out" | grep -Eqi "usage|options" || { printf '%s\n' "$out"; return 1; }; }
check "drusk runs" usage_ok drusk help
check "drusk-web runs" usage_ok drusk-web --help
check "ftindex runs" usage_ok ftindex
check "dmFieldUpd runs" usage_ok dmFieldUpd
check "ftpublish runs" usage_ok ftpublish
check "kgCDmgr runs" usage_ok kgCDmgr
# (a sample that loads says "no display" once its libraries are in)
no_display() { out=$(inside env -u DISPLAY "$1" 2>&1 || true); printf '%s\n' "$out" | grep -q "no display" || { printf '%s\n' "$out"; return 1; }; }
check "arclet runs (and says it has no display)" no_display arclet
check "winlet runs (and says it has no display)" no_display winlet
check "libimp.so.1, libvolmux.so.1, libftft.so.1 and libarcgl.so.1 are known to the loader" inside sh -c \
    'for l in libimp.so.1 libvolmux.so.1 libftft.so.1 libarcgl.so.1; do ldconfig -p | grep -F "$l " || { echo "no $l"; exit 1; }; done'
check "the -dev packages hold the headers and links" inside sh -c \
    'ls /usr/include/imp/imp.h /usr/include/libvolmux/volmux.h /usr/include/ftft.h &&
     [ "$(readlink /usr/lib/libimp.so)" = libimp.so.1 ] && [ "$(readlink /usr/lib/libvolmux.so)" = libvolmux.so.1 ]'
check "the multi-CD library loads into a program" inside env LD_PRELOAD=/usr/lib/libvolmux.so.1 true

check "the packages purge" inside apt-get purge -y -q ymsvr-root ymsvr drusk drusk-web libftft1 libftft-dev \
    libimp1 libimp-dev libvolmux1 libvolmux-dev libvolmux-bin ymsvr-samples
purged() {
    left=$(inside sh -c 'ls -d /lib/systemd/system/ymsvr* /etc/systemd/system/ymsvr* \
        /etc/systemd/system/*/ymsvr* /var/lib/ymsvr /etc/default/ymsvr \
        /lib/systemd/system/drusk-web* /etc/systemd/system/drusk-web* /etc/systemd/system/*/drusk-web* \
        /etc/default/drusk-web /usr/bin/drusk* /usr/bin/ymsvr /usr/bin/ftindex /usr/bin/arclet /usr/bin/winlet \
        /usr/bin/kgCDmgr /usr/lib/libimp* /usr/lib/libvolmux* /usr/lib/libftft* /usr/lib/libarcgl* \
        /usr/include/imp /usr/include/libvolmux /usr/include/ftft.h /usr/lib/ymsvr 2>/dev/null' || true)
    [ -z "$left" ] || { echo "left: $left"; return 1; }
    is "$(prop ymsvr.service LoadState)" not-found && is "$(prop drusk-web.service LoadState)" not-found
}
check "the purge leaves no unit, no setting, no program, no library and no data" purged

# Installed while no systemd runs (a machine image being made), the
# service is enabled and starts at the next boot.
journal() { inside journalctl -b --no-pager -u ymsvr.service -u ymsvr-index.service | tail -40; }
if [ $failures -ne 0 ]; then
    say "the service's journal:"
    journal
fi
shut_down
check "the packages install with no systemd running" nspawn --pipe --private-network \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $server_debs $root_deb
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
