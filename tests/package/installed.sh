#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked with dpkg -x into a scratch root, its program
# names the package's version, its desktop entry and AppStream metadata validate, and the
# end-to-end suite installs nothing but drives that program: the installation checks, and a
# picture opened and shown.
# Usage: tests/package/installed.sh DEB [BUILD]   (BUILD renders the suite's artwork; default build)
set -uo pipefail
deb=$(realpath "$1")
build=$(realpath "${2:-build}")
cd "$(dirname "$0")/../.."
root=$(mktemp -d "${TMPDIR:-/tmp}/tessella-deb-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root" || exit 1
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

version_matches() {
  local said wanted
  said=$("$root/usr/bin/tessella" --version) || return 1
  wanted="Tessella $(dpkg-deb -f "$deb" Version)"
  [ "$said" = "$wanted" ] || { echo "tessella --version says '$said', the package is '$wanted'"; return 1; }
}

# The software centre's screenshot is the README's: the same file of the tree.
screenshot_is_the_readmes() {
  local shot
  shot=$(sed -n 's|.*<image>https://[^<]*/\(docs/[^<]*\)</image>.*|\1|p' "${metainfo[0]}")
  [ -n "$shot" ] && [ -f "$shot" ] && grep -qF "]($shot)" README.md ||
    { echo "the metadata's screenshot '$shot' is not the README's picture"; return 1; }
}

check version version_matches
check desktop-entry desktop-file-validate "$root/usr/share/applications/tessella.desktop"
check metainfo appstreamcli validate --no-net "${metainfo[@]}"
check metainfo-tree appstreamcli validate-tree --no-net "$root"
check screenshot screenshot_is_the_readmes
check e2e python3 tests/e2e/run_e2e.py --build-dir "$build" --installed "$root/usr" --only install open-one-picture
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
