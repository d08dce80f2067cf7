#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The real udisks2 for the drive page's tests, on the private bus at DBUS_SYSTEM_BUS_ADDRESS, run
# as root under `unshare --net --mount --propagation slave`: udisksd learns of devices from udevd,
# so this one starts its own, which the rest of the machine never hears of (its netlink messages
# stay in this network namespace, its database and control socket on a /run of this mount
# namespace), and which has one rule only: probe the file system of the loop devices over images
# in DIR (no other device is touched). polkitd answers udisksd with the rules in DIR/polkit, which
# stand in for the desktop's password question. Mounts made through udisksd go to a /media of this
# namespace.
# Usage: udisks-system.sh DIR. Reads commands on its standard input: "stop-udisks" ends udisksd;
# at the end of the input everything ends.
set -eu
dir=$1
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=755 tmpfs /media
mount -t tmpfs -o mode=755 tmpfs /usr/lib/udev/rules.d
mount -t tmpfs -o mode=755 tmpfs /etc/udev/rules.d
printf 'SUBSYSTEM=="block", KERNEL=="loop*", ATTRS{loop/backing_file}=="%s/*", IMPORT{builtin}="blkid"\n' \
  "$dir" >/usr/lib/udev/rules.d/90-ornavel-test.rules
mount --bind "$dir/polkit" /etc/polkit-1/rules.d

# udevd links each block device it sees as /dev/block/MAJOR:MINOR, in the /dev of the whole
# machine; where no other udevd keeps those links, they go with this one.
links=remove
[ ! -e /dev/block ] || links=keep
/lib/systemd/systemd-udevd &
udevd=$!
/usr/lib/polkit-1/polkitd --no-debug &
polkitd=$!
/usr/libexec/udisks2/udisksd &
udisksd=$!
trap 'set +e; kill $udisksd $polkitd $udevd 2>/dev/null; wait; [ $links = keep ] || rm -rf /dev/block' EXIT

while read -r command; do
  case $command in
  stop-udisks)
    kill $udisksd 2>/dev/null || true
    wait $udisksd || true
    ;;
  esac
done
