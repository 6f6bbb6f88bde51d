#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when missing.
# Usage: tools/setup-debian.sh [cross] [retroarch] [extra package ...]
#   cross      the aarch64 cross toolchain, the arm64 libraries (multiarch)
#              and qemu user mode to run the tests
#   retroarch  RetroArch with a virtual X server, for the smoke test
set -euo pipefail

# python3 with console-setup-linux's fonts builds the built-in code page fonts;
# python3-mido reads the MIDI captures in the tests.
packages=(cmake ninja-build g++ pkg-config nasm retroarch-dev libstb-dev libsndfile1-dev libvorbis-dev
          libgtest-dev libbenchmark-dev dosfstools mtools xorriso sox flac lame vorbis-tools
          python3 console-setup-linux python3-mido)
# The reference CPU of the lockstep tests, for x86-64 builds only.
[ "$(dpkg --print-architecture)" = amd64 ] && packages+=(libunicorn-dev)
cross=0
for arg in "$@"; do
  case "$arg" in
    cross) cross=1
           packages+=(g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libbenchmark-dev:arm64
                      libstb-dev:arm64 libsndfile1-dev:arm64 libvorbis-dev:arm64) ;;
    retroarch) packages+=(retroarch xvfb xauth dbus) ;;
    *) packages+=("$arg") ;;
  esac
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

updated=0
if [ "$cross" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "Adding the arm64 architecture"
  $sudo dpkg --add-architecture arm64
  apt_get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
[ "$updated" -eq 1 ] || apt_get update -qq
apt_get install -y -qq "${missing[@]}" >/dev/null
