#!/usr/bin/env bash
# Serves a machine tool as the package installs it: tarvelon@mill.service run
# by systemd itself, with the unit's own user, groups, device list, read-only
# system, system call filter and stop time-out, on a pseudo-terminal that plays
# the machine's control; the events read back from the journal.
#
# systemd runs as the first process of namespaces of its own (processes,
# mounts, cgroups, host name), over overlays of /usr, /etc and /var that hold
# the install, the machine's settings, the user made by the sysusers file and
# the service's state, with /dev, /srv, /tmp and /var/tmp of its own and /sys
# read-only; it knows only the units the test gives it. Nothing of the machine
# running the test changes: no file, no device, no kernel setting. Where that
# cannot be done (not root, no overlays or cgroup2) the test says so and is
# skipped.
# Usage: test_service_unit.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
packaging=$(realpath "$(dirname "$0")/../packaging")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

# First, a mount namespace of the test's own and a folder for its mounts,
# removed once the namespace has gone with them. The folder is at the root:
# the build may be under /tmp or /var, which the test covers with its own.
if [ -z "${TARVELON_TEST_SCRATCH:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "running systemd in namespaces needs root"
    scratch=$(mktemp -d /tarvelon-test-service.XXXXXX)
    status=0
    TARVELON_TEST_SCRATCH=$scratch unshare --mount --propagation private bash "$0" "$build" ||
        status=$?
    rm -rf "$scratch"
    exit $status
fi
scratch=$TARVELON_TEST_SCRATCH
[ -d /srv ] || skip "no /srv to put the program folders in"

# The cgroup2 hierarchy, where systemd makes the cgroups of its units: a
# cgroup of the test's own, removed at the end, holds them.
cgroups=$(findmnt -n -o TARGET -t cgroup2 | head -n1)
[ -n "$cgroups" ] || skip "no cgroup2 hierarchy"
cgroup=$cgroups/tarvelon-test.$$
systemd_pid=
socat_pid=
reader_pid=
cleanup() {
    for pid in $reader_pid $socat_pid; do kill "$pid" 2>/dev/null || true; done
    # The first process of a PID namespace takes every other one with it.
    if [ -n "$systemd_pid" ]; then
        kill -KILL "$systemd_pid" 2>/dev/null || true
        while kill -0 "$systemd_pid" 2>/dev/null; do sleep 0.1; done
    fi
    if [ -d "$cgroup" ]; then
        for _ in $(seq 50); do
            find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null && break
            sleep 0.1
        done
    fi
}
trap cleanup EXIT

mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$scratch"/{root,units,dev} "$scratch"/{etc,var}-{upper,work}
# The maintainer scripts, kept where the test's own /tmp and /var do not hide them.
cp -r "$packaging" "$scratch/packaging"
packaging=$scratch/packaging
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null
# The maintainer scripts ask policy-rc.d before they touch a service; what this
# machine's says of its own services (a container's forbids them all) does not
# hold for the test's systemd.
mkdir -p "$scratch/root/usr/sbin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/root/usr/sbin/policy-rc.d"
chmod 755 "$scratch/root/usr/sbin/policy-rc.d"
mount -t overlay overlay -o "lowerdir=$scratch/root/usr:/usr" /usr ||
    skip "no overlay file system"
mount -t overlay overlay \
    -o "lowerdir=$scratch/root/etc:/etc,upperdir=$scratch/etc-upper,workdir=$scratch/etc-work" /etc
mount -t overlay overlay -o "lowerdir=/var,upperdir=$scratch/var-upper,workdir=$scratch/var-work" /var
for folder in /srv /tmp /var/tmp; do
    mount -t tmpfs -o mode=1777 tmpfs "$folder"
done
chmod 755 /srv
# A /dev of the basic devices and the pseudo-terminals, no kernel log, and for
# a console the file where systemd's messages go.
dev=$scratch/dev
mount -t tmpfs -o mode=755 tmpfs "$dev"
for node in null zero full random urandom tty; do
    touch "$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
done
mkdir "$dev/pts" "$dev/shm"
mount --bind /dev/pts "$dev/pts"
ln -s pts/ptmx "$dev/ptmx"
touch "$dev/console" "$scratch/console"
mount --bind "$scratch/console" "$dev/console"
mount -t tmpfs -o mode=1777 tmpfs "$dev/shm"
ln -s /proc/self/fd "$dev/fd"
mount --move "$dev" /dev
mount -o remount,bind,ro /sys

# As the package's postinst does.
systemd-sysusers tarvelon.conf
mkdir -p /etc/systemd/journald.conf.d
printf '[Journal]\nStorage=volatile\n' >/etc/systemd/journald.conf.d/volatile.conf

# The control on one side of a pair of pseudo-terminals, the service on the
# other, which belongs to dialout as serial devices do.
socat pty,raw,echo=0,link=/srv/ttyCNC \
    pty,raw,echo=0,link=/srv/ttyMILL,user=root,group=dialout,perm=0660 &
socat_pid=$!
for _ in $(seq 50); do [ -e /srv/ttyMILL ] && [ -e /srv/ttyCNC ] && break; sleep 0.1; done
[ -e /srv/ttyMILL ] || fail "socat made no pseudo-terminals"
# The control's side stays open (socat ends when it is closed), and what the
# service sends is gathered from the start.
exec 3<>/srv/ttyCNC
answer=$scratch/answer
cat <&3 >"$answer" &
reader_pid=$!

install -d -o tarvelon -g tarvelon -m 2775 /srv/tarvelon/mill
printf '%%\nO2000 (ASKED FOR)\nG0 X10.\nM30\n%%\n' >/srv/tarvelon/mill/O2000.iso
cat >/etc/tarvelon/mill.INI <<EOF
[Com]
Peripherique=/srv/ttyMILL
Vitesse=9600
Bits=7
Parite=2
Flux=none

[Service]
Programs=/srv/tarvelon/mill
RequestDelay=1
EOF
# A second machine set on the mill's port by mistake.
cp /etc/tarvelon/mill.INI /etc/tarvelon/mill2.INI
# A machine whose settings lack the program folder.
printf '[Com]\nPeripherique=/srv/ttyMILL\n' >/etc/tarvelon/lathe.INI
# A machine on a device that is no serial port (the tunnel device, there in
# every kernel), which its owner and mode open to dialout.
mknod -m 660 /srv/ttyTUN c 10 200
chgrp dialout /srv/ttyTUN
printf '[Com]\nPeripherique=/srv/ttyTUN\n[Service]\nPrograms=/srv/tarvelon/mill\n' \
    >/etc/tarvelon/drill.INI

# The only units systemd knows: the one installed, journald and empty
# targets, so that nothing else a system starts with (drivers, kernel
# settings, device nodes) runs.
units=$scratch/units
cp /usr/lib/systemd/system/tarvelon@.service /lib/systemd/system/systemd-journald.{service,socket} \
    "$units/"
for masked in modprobe@usbserial.service modprobe@cdc_acm.service \
    systemd-journald-dev-log.socket systemd-journald-audit.socket; do
    ln -s /dev/null "$units/$masked"
done
for target in boot sysinit basic sockets multi-user network shutdown; do
    printf '[Unit]\nDescription=%s\nDefaultDependencies=no\n' "$target" >"$units/$target.target"
done
# A sanitizer build's program looks for leaks at exit by tracing its own
# threads, which the unit's system call filter refuses: as in the other tests,
# it is told not to, through a drop-in since systemd hands a service no
# environment of the caller's.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    mkdir "$units/tarvelon@.service.d"
    printf '[Service]\nEnvironment=ASAN_OPTIONS=%s\n' "$ASAN_OPTIONS" \
        >"$units/tarvelon@.service.d/sanitizer.conf"
fi

mkdir "$cgroup"
(
    echo "$BASHPID" >"$cgroup/cgroup.procs"
    export SYSTEMD_UNIT_PATH=$units container=tarvelon-test
    exec unshare --pid --fork --cgroup --uts --ipc --mount-proc sh -c \
        'mount -t cgroup2 cgroup2 /sys/fs/cgroup &&
         exec /lib/systemd/systemd --system --unit=boot.target --log-target=console'
) >"$scratch/systemd.log" 2>&1 &
for _ in $(seq 100); do
    systemd_pid=$(pgrep -P $! -x systemd || true)
    [ -n "$systemd_pid" ] && break
    sleep 0.1
done
[ -n "$systemd_pid" ] || fail "systemd did not start: $(cat "$scratch/systemd.log" "$scratch/console")"
inside() { nsenter -t "$systemd_pid" -m -p "$@"; }
for _ in $(seq 100); do
    [ "$(inside systemctl is-system-running 2>/dev/null)" = running ] && break
    sleep 0.1
done
inside systemctl start systemd-journald.service || fail "journald does not start"

show() { inside systemctl show -P "$2" "$1"; }
# What a unit has logged; said_by UNIT PATTERN waits up to 30 s for the lines
# that match, and prints them.
logged() { inside journalctl -u "$1" -o cat; }
said_by() {
    local lines=
    for _ in $(seq 300); do
        lines=$(logged "$1" | grep -- "$2" || true)
        [ -n "$lines" ] && break
        sleep 0.1
    done
    printf '%s' "$lines"
}
inside systemctl start tarvelon@mill.service || fail "tarvelon@mill does not start"
main=$(show tarvelon@mill.service MainPID)
[ "$main" != 0 ] || fail "tarvelon@mill is not running: $(logged tarvelon@mill)"

# What the unit asked for: its user and groups, no new privileges, a system
# call filter.
status=$(inside cat "/proc/$main/status")
field() { sed -n "s/^$1:[[:space:]]*//p" <<<"$status"; }
uid=$(id -u tarvelon) gid=$(id -g tarvelon) dialout=$(getent group dialout | cut -d: -f3)
[ "$(field Uid | cut -f1)" = "$uid" ] || fail "the service does not run as tarvelon: $(field Uid)"
[ "$(field Gid | cut -f1)" = "$gid" ] || fail "the service does not run in group tarvelon: $(field Gid)"
grep -qw "$dialout" <<<"$(field Groups)" || fail "the service is not in dialout: $(field Groups)"
[ "$(field NoNewPrivs)" = 1 ] || fail "the service may gain privileges"
[ "$(field Seccomp)" = 2 ] || fail "the service has no system call filter"

# The control punches a program out once the service listens (opening the
# line purges what came before): stored under its number, by the service's user.
[ -n "$(said_by tarvelon@mill '^mill: listening')" ] ||
    fail "tarvelon@mill does not listen: $(logged tarvelon@mill)"
program=$'%\nO1234 (PUNCHED)\nG1 X5. F100.\nM30\n%\n'
printf '%s\023' "$program" >&3
stored=/srv/tarvelon/mill/received/O1234.iso
for _ in $(seq 300); do [ -f "$stored" ] && break; sleep 0.1; done
[ -f "$stored" ] || fail "the punched program is not stored: $(logged tarvelon@mill)"
tr -d '\023' <"$stored" | cmp -s - <(printf '%s' "$program") || fail "the stored program differs: $(od -c "$stored")"
[ "$(stat -c %U "$stored")" = tarvelon ] || fail "the stored program belongs to $(stat -c %U "$stored")"
# ... and the CAM office's group may edit it.
[ "$(stat -c %a "$stored")" = 664 ] || fail "the stored program's mode is $(stat -c %a "$stored")"

# ... then asks for another, and reads it.
printf '%%\nO9999 (SEND O2000)\n%%\n\023' >&3
for _ in $(seq 300); do grep -q M30 "$answer" && break; sleep 0.1; done
grep -q 'O2000 (ASKED FOR)' "$answer" || fail "the program asked for did not come: $(od -c "$answer")"

# Its events are in the journal, the machine's name first.
journal=$(logged tarvelon@mill.service)
grep -q '^mill: .*O1234.iso' <<<"$journal" || fail "the journal does not tell of O1234.iso: $journal"
grep -q '^mill: .*O2000' <<<"$journal" || fail "the journal does not tell of the request: $journal"
# ... each with its priority: a program received is an event.
inside journalctl -u tarvelon@mill.service -p info..info -o cat | grep -q '^mill: received O1234' ||
    fail "a program received is not logged as an event: $(inside journalctl -u tarvelon@mill.service -o verbose)"

# The second machine on the mill's port is told which program holds it:
# another service's process, which the unit leaves it to see.
inside systemctl start tarvelon@mill2.service
said=$(said_by tarvelon@mill2.service '^mill2: /srv/ttyMILL')
grep -q "already open in tarvelon (process $main)" <<<"$said" ||
    fail "the second machine on a port is not told who holds it: $said"
inside systemctl stop tarvelon@mill2.service

# The unit's device list holds: the tunnel device is refused to the service
# (it would open, to be found no serial line, were it not).
inside systemctl start tarvelon@drill.service
said=$(said_by tarvelon@drill.service '^drill: /srv/ttyTUN')
grep -q 'permission denied' <<<"$said" || fail "the service may open a device that is no serial port: $said"
inside journalctl -u tarvelon@drill.service -p warning..warning -o cat | grep -q 'permission denied' ||
    fail "a port that cannot be opened is not logged as a warning"

# An upgrade restarts the machines being served, and starts no other.
inside sh -e "$packaging/postinst" configure 2.0
restarted=$(show tarvelon@mill.service MainPID)
[ "$restarted" != 0 ] && [ "$restarted" != "$main" ] || fail "an upgrade does not restart tarvelon@mill"
[ "$(show tarvelon@lathe.service ActiveState)" = inactive ] || fail "an upgrade starts tarvelon@lathe"

# A removal stops them, well within the unit's time-out, so none is killed.
inside sh -e "$packaging/prerm" remove
[ "$(show tarvelon@mill.service ActiveState)" = inactive ] || fail "a removal leaves tarvelon@mill running"
[ "$(show tarvelon@mill.service Result)" = success ] ||
    fail "tarvelon@mill did not stop cleanly: $(show tarvelon@mill.service Result)"

# A settings file to fix is not started again and again.
inside systemctl start tarvelon@lathe.service || true
for _ in $(seq 50); do
    [ "$(show tarvelon@lathe.service ActiveState)" = failed ] && break
    sleep 0.1
done
[ "$(show tarvelon@lathe.service ExecMainStatus)" = 2 ] ||
    fail "tarvelon@lathe without Programs did not exit with 2: $(show tarvelon@lathe.service ExecMainStatus)"
sleep "$(show tarvelon@mill.service RestartUSec | sed 's/s$//')"
[ "$(show tarvelon@lathe.service NRestarts)" = 0 ] || fail "tarvelon@lathe is restarted after a settings error"
echo "tarvelon@mill served under systemd ok"
