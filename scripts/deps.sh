#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# Usage: scripts/deps.sh run|test
set -euo pipefail
what=${1:-run}
pkgs=(build-essential cmake g++ pkg-config python3
      libsdl2-dev libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
      libpng-dev libjpeg-dev zlib1g-dev libsodium-dev libfreetype-dev libfontconfig-dev
      fonts-liberation fonts-dejavu-core libgtk-3-dev espeak-ng)
if [ "$what" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev imagemagick sox xvfb xauth libxtst-dev mscompress python3-pyftpdlib)
fi
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
  echo "Please install as root: apt-get install ${missing[*]}" >&2; exit 1; fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
