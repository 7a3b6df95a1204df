#!/usr/bin/env bash
# Installs whatever of scripts/packages.txt is missing. Quick when nothing is. A package whose
# line says "no-recommends" comes without what it merely recommends: a desktop's compositor
# would otherwise bring the whole desktop, its fonts among them, which change what "Sans
# Serif" is for every program on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
bare=()
while read -r package option; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' && continue
  if [ "$option" = no-recommends ]; then bare+=("$package"); else missing+=("$package"); fi
done < <(grep -v -E '^[[:space:]]*(#|$)' scripts/packages.txt)
[ ${#missing[@]} -eq 0 ] && [ ${#bare[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${bare[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -q
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
[ ${#bare[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${bare[@]}"
