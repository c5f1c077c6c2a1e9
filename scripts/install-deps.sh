#!/usr/bin/env bash
# Installs what building and testing adc8 needs on Debian 12 (as root, or
# through sudo when it is there).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libncurses-dev ncurses-term tmux nlohmann-json3-dev
  gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  qemu-system-x86
  build-essential debhelper dpkg-dev lintian groff-base mandoc
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  libmosquitto-dev prometheus-cpp-dev
  # Tests only: the servers adc8log's network outputs are tested against,
  # each started by its test on 127.0.0.1 and stopped again.
  mosquitto mosquitto-clients prometheus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The emulated-PC test fetches Debian's kernel package: apt needs its lists.
if [ "${#missing[@]}" -eq 0 ] && apt-cache show linux-image-amd64 >/dev/null 2>&1; then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
if [ "${#missing[@]}" -gt 0 ]; then
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
