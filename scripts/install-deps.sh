#!/usr/bin/env bash
# Installs the Debian packages that a set of tasks needs, and only those
# that are missing, so a second run costs about a second.
#
#   install-deps.sh [SET]...   SET: run, dist or test (the default: test)
#
# run   the native build and its unit tests: what `make run` needs
# dist  run, and the Windows cross-builds (64- and 32-bit), NSIS, scdoc,
#       desktop-file-utils and dpkg-shlibdeps: what `make dist` needs
# test  dist, and the sanitizers, the fuzzer, Wine, the virtual display and
#       the tools the system and package tests read their results with
#       (bash-completion and man for the completion and the man pages)
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcairo2-dev libgtk-3-dev nlohmann-json3-dev libcli11-dev
)
dist_packages=(
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  nsis scdoc desktop-file-utils dpkg-dev file
)
test_packages=(
  clang libclang-rt-14-dev
  wine wine64 xvfb xdotool x11-utils imagemagick python3 util-linux locales
  7zip python3-pefile bash-completion man-db
)

[ $# -gt 0 ] || set -- test
packages=()
for set_name in "$@"; do
  case "$set_name" in
  run) packages+=("${run_packages[@]}") ;;
  dist) packages+=("${run_packages[@]}" "${dist_packages[@]}") ;;
  test) packages+=("${run_packages[@]}" "${dist_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "install-deps: no set called '$set_name' (run, dist, test)" >&2
    exit 2
    ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
