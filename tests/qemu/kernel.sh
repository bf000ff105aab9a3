#!/usr/bin/env bash
# The guest's kernel: the newest versioned Debian 6.1 kernel package apt
# offers, downloaded and unpacked under CACHE (never installed), of which
# only the image and the USB serial modules are kept. A kernel already
# there is used again; with no package list at hand, the newest cached one.
#
#   kernel.sh CACHE   prints the directory holding vmlinuz and modules/
set -euo pipefail
cache=$(realpath -m "$1")
mkdir -p "$cache"

modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)

package=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' 2>/dev/null |
    awk '{print $1}' | sort -V | tail -1 || true)
if [ -z "$package" ]; then
    package=$(find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' -printf '%f\n' | sort -V | tail -1)
    if [ -z "$package" ]; then
        echo "kernel.sh: apt offers no linux-image-6.1.0-NN-amd64 and none is cached in $cache" >&2
        exit 1
    fi
fi
dir=$cache/$package
if [ ! -f "$dir/done" ]; then
    tmp=$(mktemp -d "$cache/fetch.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && apt-get download -q "$package" >download.log 2>&1) || {
        echo "kernel.sh: apt-get download $package failed:" >&2
        cat "$tmp/download.log" >&2
        exit 1
    }
    dpkg-deb -x "$tmp"/*.deb "$tmp/root"
    rm -rf "$dir" && mkdir -p "$dir/modules"
    cp "$tmp"/root/boot/vmlinuz-* "$dir/vmlinuz"
    for m in "${modules[@]}"; do
        found=$(find "$tmp/root/lib/modules" -name "$m.ko*" | head -1)
        [ -n "$found" ] || { echo "kernel.sh: $package has no module $m" >&2; exit 1; }
        cp "$found" "$dir/modules/"
    done
    echo "$package" >"$dir/done"
fi
echo "$dir"
