#!/usr/bin/env bash
# Runs its arguments with a /dev of its own that holds no serial device,
# so Wine finds no COM port. Must run inside `unshare -m` as root: the
# mounts stay in that mount namespace and end with it.
set -euo pipefail
stage=$(mktemp -d)
mount -t tmpfs -o mode=0755 dashvane-dev "$stage"
# Bind mounts of the real nodes: no mknod needed.
for node in null zero full random urandom tty; do
    touch "$stage/$node"
    mount --bind "/dev/$node" "$stage/$node"
done
mkdir "$stage/pts" "$stage/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$stage/pts"
ln -s pts/ptmx "$stage/ptmx"
mount -t tmpfs -o mode=1777 shm "$stage/shm"
ln -s /proc/self/fd "$stage/fd"
ln -s /proc/self/fd/0 "$stage/stdin"
ln -s /proc/self/fd/1 "$stage/stdout"
ln -s /proc/self/fd/2 "$stage/stderr"
mount --move "$stage" /dev
rmdir "$stage"
# The Wine session's server and services must see this /dev, not the real
# one: start the session here.
wineserver -p >>"${DASHVANE_WINESERVER_LOG:-/dev/null}" 2>&1
exec "$@"
