#!/usr/bin/env bash
# Installs everything the builds and tests need on Debian 12. Idempotent.
set -euo pipefail
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(cmake g++ clang lld libclang-rt-14-dev googletest libgtest-dev
          mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 wine64 xvfb xauth xdotool imagemagick x11-utils
          libssl-dev zlib1g-dev libdeflate-dev libzstd-dev liblzma-dev xz-utils zstd gzip
          binfmt-support dpkg-dev file osslsigncode openssl locales)

missing=()
for p in "${packages[@]}" qemu-user-static; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
qemu_major=$(qemu-i386-static --version 2>/dev/null | grep -oP 'version \K[0-9]+' || echo 0)

if [ ${#missing[@]} -gt 0 ] || [ "$qemu_major" -lt 8 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  # Kernels without 32-bit ELF support run Wine's i386 side under qemu-user,
  # which needs the newer qemu of the backports suite (address-space reservation).
  bash "$(dirname "$0")/backports-source.sh" | $SUDO tee /etc/apt/sources.list.d/tevsfx-backports.sources >/dev/null
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${packages[@]}"
  $SUDO apt-get install -y -q -t "$(. /etc/os-release && echo "$VERSION_CODENAME")-backports" qemu-user-static
  # A registration made with the old qemu keeps using it; register afresh.
  if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    echo -1 | $SUDO tee /proc/sys/fs/binfmt_misc/qemu-i386 >/dev/null
  fi
fi
$SUDO bash "$(dirname "$0")/enable-i386.sh"
# The translation test runs Wine in a Hebrew locale (its ANSI code page).
if ! locale -a | grep -qx 'he_IL.utf8'; then
  $SUDO localedef -i he_IL -f UTF-8 he_IL.UTF-8
fi
