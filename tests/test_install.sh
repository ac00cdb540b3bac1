#!/usr/bin/env bash
# Installs a build into a scratch root as the Debian package does, then checks
# that every file a desktop or systemd looks for is there, that each one passes
# its own validator and that they name each other rightly.
# Usage: test_install.sh BUILD_DIR
set -euo pipefail

build=$1
app_id=org.tarvelon.Tarvelon
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
usr=$root/usr

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

for file in bin/tarvelon \
    share/applications/$app_id.desktop \
    share/icons/hicolor/scalable/apps/tarvelon.svg \
    share/metainfo/$app_id.metainfo.xml \
    share/man/man1/tarvelon.1.gz \
    share/doc/tarvelon/README.md \
    lib/systemd/system/tarvelon@.service \
    lib/systemd/system/tarvelon-floor.service \
    lib/sysusers.d/tarvelon.conf; do
    [ -f "$usr/$file" ] || fail "$file is not installed"
done
# The machines' settings are system settings: /etc, not /usr/etc.
[ -f "$root/etc/tarvelon/example.INI.sample" ] || fail "etc/tarvelon/example.INI.sample is not installed"
[ ! -e "$usr/etc" ] || fail "something is installed in /usr/etc"
[ -x "$usr/bin/tarvelon" ] || fail "bin/tarvelon is not executable"
# The window is a module the installed program finds from its own folder: asked for a display
# Qt has no plugin for, it gets as far as the window's Qt, which says so and stops.
said=$(QT_QPA_PLATFORM=no-such-display "$usr/bin/tarvelon" 2>&1 </dev/null) && fail "no display, and no failure"
grep -q 'no-such-display' <<<"$said" || fail "the installed program does not open its window: $said"

desktop=$usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
# Warnings count as failures: appstreamcli exits non-zero on them.
appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" >&2 ||
    fail "appstreamcli rejects $app_id.metainfo.xml"
# The tree check also finds the desktop entry that the metainfo launches.
appstreamcli validate-tree --no-net "$root" >&2 || fail "appstreamcli rejects the installed tree"

# The entry starts the installed program and shows the installed icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$usr/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec= is not an installed program"
[ -f "$usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] || fail "Icon= is not an installed icon"
# The window's WM_CLASS is ("tarvelon", "Tarvelon"): Qt's xcb plugin takes the class from the
# application's name (widgets/Application.cpp), which GNOME matches to the entry's StartupWMClass.
[ "$(entry StartupWMClass)" = Tarvelon ] || fail "StartupWMClass= is not the window's class Tarvelon"

# The AppStream file names the project's page and shows a screenshot kept in the sources.
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
source=$(cd "$(dirname "$0")/.." && pwd)
grep -q '<url type="homepage">https://' "$metainfo" || fail "the AppStream file has no homepage"
shot=$(sed -n 's|.*<image type="source"[^>]*>https://[^<]*/screenshots/\([^<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$shot" ] || fail "the AppStream file has no screenshot"
file "$source/packaging/screenshots/$shot" | grep -q "PNG image data" ||
    fail "packaging/screenshots/$shot is not a PNG"
size=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)".*|\1x\2|p' "$metainfo")
file "$source/packaging/screenshots/$shot" | grep -q "${size/x/ x }" ||
    fail "the screenshot's size in the AppStream file ($size) is not the PNG's"

# man prints troff's warnings on standard error but still exits with 0.
page=$usr/share/man/man1/tarvelon.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page")
grep -q "tarvelon - send and receive" <<<"$text" || fail "the manual page does not render its NAME line"
# Dated as the release, which the changelog dates; and it tells every kind of port and key.
release=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
[ "$(zcat "$page" | sed -n 's/^\.TH TARVELON 1 "\([^"]*\)".*/\1/p')" = "$release" ] ||
    fail "the manual page is not dated as the release $release"
[[ $release == "$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/packaging/changelog" | head -1)" +%F)" ]] ||
    fail "the release date $release is not the changelog's"
for said in "rfc2217://HOST:PORT" "tcp://HOST:PORT" "[Com] Peripherique" "[Com] Reseau" \
    "[Com] Flux" "[Com] BitsStop" "[Com] AttenteXon" "/etc/xdg/Tarvelon/tarvelon.INI"; do
    grep -qF -- "$said" <<<"$text" || fail "the manual page does not tell $said"
done
echo "install layout ok"

# The unit starts the installed program on the settings of its instance.
unit=$usr/lib/systemd/system/tarvelon@.service
key() { sed -n "s/^$1=//p" "$unit"; }
[ "$(key ExecStart)" = "/usr/bin/tarvelon --serve --settings /etc/tarvelon/%i.INI" ] ||
    fail "ExecStart= is not the installed program serving /etc/tarvelon/%i.INI: $(key ExecStart)"

# The user the unit runs as is the one the sysusers file makes, with the
# groups the unit gives it: made here in a copy of this machine's user files.
users=$scratch/users
mkdir -p "$users/etc" "$users/usr/lib/sysusers.d"
cp /etc/passwd /etc/group /etc/shadow /etc/gshadow "$users/etc/"
cp "$usr/lib/sysusers.d/tarvelon.conf" "$users/usr/lib/sysusers.d/"
systemd-sysusers --root="$users" tarvelon.conf 2>/dev/null || fail "systemd-sysusers rejects tarvelon.conf"
entry=$(grep "^$(key User):" "$users/etc/passwd") || fail "sysusers makes no user $(key User)"
[ "$(cut -d: -f6 <<<"$entry")" = /var/lib/tarvelon ] || fail "the service user's home is not its state folder: $entry"
gid=$(cut -d: -f4 <<<"$entry")
[ "$(grep "^$(key Group):" "$users/etc/group" | cut -d: -f3)" = "$gid" ] ||
    fail "the service user's group is not $(key Group)"
for group in $(key SupplementaryGroups); do
    grep -Eq "^$group:[^:]*:[0-9]+:(.*,)?$(key User)(,|$)" "$users/etc/group" ||
        fail "the service user is not in $group"
done
[ "$(key StateDirectory)" = tarvelon ] || fail "StateDirectory= is not /var/lib/tarvelon"

# The floor page reads the services' journal, as their user, and may write nowhere.
floor=$usr/lib/systemd/system/tarvelon-floor.service
floorkey() { sed -n "s/^$1=//p" "$floor"; }
[ "$(floorkey ExecStart)" = "/usr/bin/tarvelon --floor --journal-url /var/lib/tarvelon/journal.sqlite" ] ||
    fail "the floor's ExecStart= does not read the services' journal: $(floorkey ExecStart)"
[ "$(floorkey User)" = "$(key User)" ] || fail "the floor does not run as the services' user"
[ "$(floorkey ProtectSystem)" = strict ] || fail "the floor's file system is not read-only"
[ "$(floorkey ReadOnlyPaths)" = -/var/lib/tarvelon ] || fail "the floor's journal folder is not read-only"
[ -z "$(floorkey StateDirectory)$(floorkey ReadWritePaths)" ] || fail "the floor has a folder it may write"

# systemd checks the unit as it loads it: the program it starts must exist,
# which it does nowhere but in an install to a prefix of its own. The manual
# page its documentation names is looked up there too.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/etc/tarvelon/example.INI.sample" ] || fail "etc/tarvelon is not below a prefix other than /usr"
grep -qx "ExecStart=$prefix/bin/tarvelon --serve --settings $prefix/etc/tarvelon/%i.INI" \
    "$prefix/lib/systemd/system/tarvelon@.service" || fail "the unit does not follow the prefix installed to"
# It warns of what it does not understand and still exits with 0.
complaints=$(MANPATH=$prefix/share/man systemd-analyze verify \
    "$prefix/lib/systemd/system/tarvelon@mill.service" 2>&1) ||
    fail "systemd-analyze rejects tarvelon@mill.service: $complaints"
[ -z "$complaints" ] || fail "systemd-analyze complains of tarvelon@mill.service: $complaints"
grep -qx "ExecStart=$prefix/bin/tarvelon --floor --journal-url /var/lib/tarvelon/journal.sqlite" \
    "$prefix/lib/systemd/system/tarvelon-floor.service" || fail "the floor's unit does not follow the prefix"
complaints=$(MANPATH=$prefix/share/man systemd-analyze verify \
    "$prefix/lib/systemd/system/tarvelon-floor.service" 2>&1) ||
    fail "systemd-analyze rejects tarvelon-floor.service: $complaints"
[ -z "$complaints" ] || fail "systemd-analyze complains of tarvelon-floor.service: $complaints"
echo "service files ok"
