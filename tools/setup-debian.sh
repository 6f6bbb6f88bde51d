#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when missing.
# Usage: tools/setup-debian.sh [extra package ...]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config nasm retroarch-dev libstb-dev libsndfile1-dev
          libgtest-dev libbenchmark-dev dosfstools mtools xorriso "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
