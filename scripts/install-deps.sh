#!/usr/bin/env bash
# Installs the Debian packages that a set of tasks needs, and only those
# that are missing, so a second run costs about a second.
#
#   install-deps.sh [SET]...   SET: run, dist or test (the default: test)
#
# run   the native build and its unit tests: what `make run` needs, and
#       the workshop page's chart library from npm (its lockfile's version,
#       with the machine's npm, Debian's where there is none)
# dist  run, and the Windows cross-builds (64- and 32-bit), NSIS, scdoc,
#       desktop-file-utils, dpkg-shlibdeps and what makes the installer's
#       icon from the SVG (rsvg-convert, icotool): what `make dist` needs
# test  dist, and the sanitizers, the fuzzer, Wine, the virtual display and
#       the tools the system and package tests read their results with
#       (lintian and hardening-check among them; bash-completion and man
#       for the completion and the man pages; appstream for the desktop
#       program's metainfo); QEMU, busybox, socat and
#       cpio for the guest that runs the kernel's serial drivers (its kernel
#       is fetched with apt-get download, not installed); Chromium, its
#       driver and Selenium for the workshop page's browser test
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcairo2-dev libgtk-3-dev nlohmann-json3-dev libcli11-dev libboost-dev
)
# A node the machine already has (with its npm) is used as it is.
command -v npm >/dev/null || run_packages+=(npm)
dist_packages=(
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  nsis scdoc desktop-file-utils dpkg-dev file
  librsvg2-bin icoutils
)
test_packages=(
  clang libclang-rt-14-dev
  wine wine64 xvfb xdotool x11-utils imagemagick python3 util-linux locales
  7zip python3-pefile lintian devscripts bash-completion man-db
  qemu-system-x86 busybox-static socat cpio gzip binutils
  chromium chromium-driver python3-selenium
  appstream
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

# The page's npm packages, as its lockfile pins them, into an ignored
# node_modules beside it; again only when the lockfile changed since.
workshop_npm()
{
    local dir lock
    dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/features/workshop"
    lock="$dir/node_modules/.package-lock.json"
    if [ -f "$lock" ] && [ "$dir/node_modules/.installed-from" -nt "$dir/package-lock.json" ]; then
        return 0
    fi
    echo "install-deps: npm ci for the workshop page" >&2
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$dir/node_modules/.installed-from"
}

if [ ${#missing[@]} -eq 0 ]; then
    workshop_npm
    exit 0
fi

# On a fresh machine unattended upgrades often hold apt's locks at boot:
# wait for them rather than fail. apt-get waits for dpkg's lock itself
# (DPkg::Lock::Timeout) but not for the package lists' lock of `update`,
# so that one is waited for here.
lock_timeout=900
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# True while a process holds one of LOCK_FILES: apt and dpkg take fcntl
# locks, which /proc/locks lists by device and inode.
apt_locked()
{
    local file inodes=()
    for file in "$@"; do
        [ -e "$file" ] && inodes+=("$(stat -c %i "$file")")
    done
    [ ${#inodes[@]} -gt 0 ] || return 1
    awk -v inodes="${inodes[*]}" '
        BEGIN { n = split(inodes, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        { for (f = 1; f <= NF; f++) if ($f ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) { split($f, id, ":"); if (id[3] in wanted) found = 1 } }
        END { exit !found }' /proc/locks
}

if apt_locked "${lock_files[@]}"; then
    echo "install-deps: another apt or dpkg is running; waiting for it to finish (at most $((lock_timeout / 60)) minutes)" >&2
fi
waited=0
while apt_locked /var/lib/apt/lists/lock && [ "$waited" -lt "$lock_timeout" ]; do
    sleep 2
    waited=$((waited + 2))
done

echo "install-deps: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$lock_timeout")
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
workshop_npm
