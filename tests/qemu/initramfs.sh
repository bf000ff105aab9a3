#!/usr/bin/env bash
# The guest's root file system: busybox, the USB serial modules, the
# program and the libraries it is linked with, and the plan's /init.
#
#   initramfs.sh DASHVANE_CLI KERNEL_DIR OUT.cpio.gz
set -euo pipefail
cli=$(realpath "$1")
kernel=$(realpath "$2")
out=$(realpath -m "$3")
here=$(dirname "$(realpath "$0")")

root=$(mktemp -d "$out.root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,lib/modules}
cp /bin/busybox "$root/bin/busybox"
cp "$here/init" "$root/init"
chmod +x "$root/init"
cp "$kernel"/modules/*.ko "$root/lib/modules/"
# Without its debugging sections the program is a fraction of the size.
objcopy --strip-debug "$cli" "$root/bin/dashvane-cli"
# Each library at the path the loader looks for it.
for lib in $(ldd "$cli" | awk '/=> \// {print $3} /^\t\// {print $1}'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) >"$out.tmp"
mv "$out.tmp" "$out"
