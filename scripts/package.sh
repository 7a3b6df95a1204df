#!/usr/bin/env bash
# Builds the Debian package tessella with the distribution's own tools and checks it with
# lintian. Installs what is missing first: the build dependencies of debian/control, and
# lintian. The package lands in build-deb/ (with its .buildinfo, .changes and debug symbols).
# DEB_BUILD_OPTIONS is honoured: nocheck leaves the unit tests out of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-deb

if ! { command -v dpkg-checkbuilddeps && dpkg-checkbuilddeps && command -v lintian; } >/dev/null 2>&1; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  profiles=()
  [ -z "${DEB_BUILD_PROFILES:-}" ] || profiles=(-P "${DEB_BUILD_PROFILES// /,}")
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends dpkg-dev lintian
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get build-dep -y -q --no-install-recommends "${profiles[@]}" ./
fi

# dpkg-buildpackage writes beside the source tree and leaves its work inside it: build from
# a copy in build-deb/, so that the package lands there and the checkout stays as it was.
rm -rf "$out"
mkdir -p "$out/source"
tar -cf - --exclude='./build*' --exclude=./.git --exclude=./.cache . | tar -xf - -C "$out/source"
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)" ;;
esac
(cd "$out/source" && dpkg-buildpackage -us -uc -b)
rm -rf "$out/source"

# Every error and warning fails; those that stay are overridden, with their reason, in
# debian/tessella.lintian-overrides.
lintian --fail-on error,warning --info "$out"/*.changes
echo "package: $(ls "$out"/*.deb)"
