#!/usr/bin/env bash
# Builds Tarvelon for release in build-package/ and makes the Debian package
# build-package/tarvelon_<version>_<arch>.deb, then checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh build package

build=build-package
# Debian's own compiler and linker flags with every hardening lintian looks for
# (CMake reads no CPPFLAGS, so they go with the compiler flags).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# cpack installs through the "preinstall" target, which would otherwise build
# every test and benchmark first; the package holds the program alone.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --target tarvelon -j"$(nproc)"

rm -f "$build"/tarvelon_*.deb
(cd "$build" && cpack -G DEB)
deb=$(echo "$build"/tarvelon_*.deb)

# The changelog shipped in the package must have an entry for this version.
packaged=$(dpkg-deb -f "$deb" Version)
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$packaged" != "$logged" ]; then
    echo "packaging/changelog ends at $logged but the package is $packaged: add an entry" >&2
    exit 1
fi

dpkg-deb -I "$deb"
lintian --fail-on error "$deb"
echo "Built $deb"
