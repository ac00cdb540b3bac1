#!/usr/bin/env bash
# Packages a build as scripts/package.sh does, then checks the package: the
# service's unit, user and example machine in it, the example a conffile, the
# PostgreSQL driver recommended, lintian's verdict, and the maintainer scripts
# making the service's user in a system where systemd does not run.
# Usage: test_package.sh BUILD_DIR
set -euo pipefail

build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null ||
    fail "cpack makes no package"
deb=$(echo "$scratch"/package/tarvelon_*.deb)
[ -f "$deb" ] || fail "no tarvelon_*.deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/tarvelon \
    ./usr/lib/systemd/system/tarvelon@.service \
    ./usr/lib/systemd/system/tarvelon-floor.service \
    ./usr/lib/sysusers.d/tarvelon.conf \
    ./etc/tarvelon/example.INI.sample; do
    grep -qx "$file" <<<"$contents" || fail "$file is not in the package"
done
grep -q '^\./usr/lib/.*tarvelon/tarvelon-window\.so$' <<<"$contents" || fail "the window's module is not in the package"
dpkg-deb -e "$deb" "$scratch/control"
grep -qx /etc/tarvelon/example.INI.sample "$scratch/control/conffiles" ||
    fail "the example machine is not a conffile: an upgrade would overwrite the administrator's edits"
dpkg-deb -f "$deb" Depends | grep -q 'systemd-sysusers' ||
    fail "the package does not depend on the systemd-sysusers its postinst runs"
dpkg-deb -f "$deb" Recommends | grep -q 'libqt6sql6-psql' ||
    fail "the package does not recommend the PostgreSQL driver a shop's journal needs"

lintian --fail-on error "$deb" >&2 || fail "lintian rejects the package"

# Configured into a system of its own (DPKG_ROOT), as in a chroot or a
# container: postinst makes the user from the packaged sysusers file, in
# dialout; the scripts leave the running system's systemd alone.
system=$scratch/system
mkdir -p "$system/etc"
cp /etc/passwd /etc/group /etc/shadow /etc/gshadow "$system/etc/"
dpkg-deb -x "$deb" "$system"
DPKG_ROOT=$system sh -e "$scratch/control/postinst" configure ||
    fail "postinst fails"
grep -q '^tarvelon:[^:]*:[0-9]*:[0-9]*:[^:]*:/var/lib/tarvelon:' "$system/etc/passwd" ||
    fail "postinst made no tarvelon user at home in /var/lib/tarvelon"
grep -Eq '^dialout:[^:]*:[0-9]+:(.*,)?tarvelon(,|$)' "$system/etc/group" ||
    fail "postinst did not put tarvelon in dialout"
# A second configure (an upgrade) leaves the user as it was.
cp "$system/etc/passwd" "$scratch/passwd"
DPKG_ROOT=$system sh -e "$scratch/control/postinst" configure 2.0 || fail "postinst fails on an upgrade"
cmp -s "$system/etc/passwd" "$scratch/passwd" || fail "postinst changes the user on an upgrade"
for script in prerm postrm; do
    DPKG_ROOT=$system sh -e "$scratch/control/$script" remove || fail "$script remove fails"
done
DPKG_ROOT=$system sh -e "$scratch/control/postrm" purge || fail "postrm purge fails"
echo "package ok"
