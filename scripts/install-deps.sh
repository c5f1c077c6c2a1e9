#!/usr/bin/env bash
# Installs the Debian 12 packages adc8 needs (as root, or through sudo when
# it is there).
#
#   scripts/install-deps.sh          everything: building, running, the tests,
#                                    the fuzzers and the Debian packages (CI)
#   scripts/install-deps.sh --run    only what building and running the
#                                    programs needs (cmake -DBUILD_TESTING=OFF)
set -euo pipefail

# Building and running the programs, cardsim, adc8log and adc8cal.
run_packages=(
  cmake ninja-build g++ pkg-config
  libncurses-dev
  ncurses-term  # the terminal descriptions of tmux, screen and rxvt
  nlohmann-json3-dev  # the JSON of adc8log and adc8cal
  libmosquitto-dev prometheus-cpp-dev  # adc8log's MQTT output and metrics endpoint
  libssl-dev  # adc8log: the CA file and the broker's certificate checked
  libmicrohttpd-dev libgnutls28-dev libcrypt-dev  # adc8log's HTTP server, its TLS and its password checks
  libyaml-cpp-dev  # adc8log's --web-config
  libjs-dygraphs  # the charts of adc8log's live page
  libmodbus-dev  # adc8log's Modbus TCP server
)

# On top of those: GoogleTest and what the tests drive (tmux, python3, the
# emulated PC), the 32-bit hwport.dll, the fuzzers (clang), the manual-page
# checks and the Debian packages.
test_packages=(
  libgtest-dev python3 tmux
  gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  qemu-system-x86
  debootstrap e2fsprogs  # the service test's guest: its root tree and disk image
  build-essential debhelper dpkg-dev lintian groff-base mandoc
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # Tests only: the servers adc8log's network outputs are tested against,
  # each started by its test on 127.0.0.1 and stopped again.
  mosquitto mosquitto-clients prometheus
  openssl  # the certificates of the TLS tests
  # The live page in a real browser, headless, driven through selenium.
  chromium chromium-driver python3-selenium libjs-dygraphs
  mbpoll python3-pymodbus  # Modbus clients, the second in the system's python3
)

case "${1-}" in
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  --run) packages=("${run_packages[@]}") ;;
  -h | --help)
    sed -n '2,9s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "install-deps.sh: unknown argument '$1' (--run for the short list, none for everything)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The emulated-PC test fetches Debian's kernel package: apt needs its lists.
lists_wanted=0
[ "${1-}" = --run ] || apt-cache show linux-image-amd64 >/dev/null 2>&1 || lists_wanted=1
if [ "${#missing[@]}" -eq 0 ] && [ "$lists_wanted" -eq 0 ]; then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
if [ "${#missing[@]}" -gt 0 ]; then
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
