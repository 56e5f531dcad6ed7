#!/bin/sh
# Installs the package that `make package` built on a fresh Debian 12 root
# (debootstrap, minbase) the way a user's apt would, then starts the installed
# program as a menu does, from its desktop file's Exec line, under an Xvfb
# inside that root, and scans a small tree with keys sent by xdotool: the
# listing file must match an independent walk of the tree, byte for byte.
# The package goes in with its dependencies alone (--no-install-recommends),
# so they are proven enough to run it; what apt adds by default is checked to
# include the package's recommends. Run by hand (not by make test): it needs
# root for debootstrap, chroot and mounts, and Debian's mirror
# (DEBIAN_MIRROR, http://deb.debian.org/debian unless set).
# Usage: scripts/check-package.sh [PACKAGE.deb]
set -eu
cd "$(dirname "$0")/.."
project=$(pwd)
deb=$(realpath "${1:-$(ls build-package/trelvik_*.deb)}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "check-package: needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || scripts/install-deps.sh --package

root=$(mktemp -d /var/tmp/trelvik-root.XXXXXX)
# A root folder that every user can enter, as apt's own _apt user must.
chmod 0755 "$root"
# The mounts live in a mount namespace of their own and are gone with it; the
# root is removed only when nothing is mounted inside it, and never across
# into another file system.
remove_root() {
    if grep -qF " $root/" /proc/self/mounts; then
        echo "check-package: something is still mounted in $root; left in place" >&2
        return
    fi
    rm -rf --one-file-system "$root"
}
trap remove_root EXIT
trap 'exit 1' INT TERM
started=$(date +%s)

echo "check-package: debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 30 "$root.log" >&2; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
[ -s "$root/etc/resolv.conf" ] || cp /etc/resolv.conf "$root/etc/resolv.conf"

check=$root/tmp/check
mkdir -p "$check/out" "$check/cwd"
cp "$deb" "$check/"
cp tests/with-xvfb.sh tests/scan/desktop_common.sh tests/scan/lsan-system.supp "$check/"
here=$project/tests/scan pid=
. tests/scan/desktop_common.sh
make_fixture "$check/drive"
python3 tests/scan/expected_listing.py "$check/drive" "$check/expected.txt"

# The program as a menu starts it: the Exec line of the installed desktop
# file, field codes dropped, found on PATH, in place of this shell.
cat >"$check/from-desktop-file.sh" <<'SCRIPT'
#!/bin/sh
set -eu
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/trelvik.desktop | sed 's/ *%[A-Za-z]//g')
echo "check-package: starting the desktop file's Exec: $exec_line" >&2
# shellcheck disable=SC2086
exec $exec_line
SCRIPT
chmod +x "$check/from-desktop-file.sh"

# Inside the root, on its Xvfb: Enter on the button, the listing's path into
# the save dialog, Enter, and wait for the whole listing.
cat >"$check/scan.sh" <<'SCRIPT'
#!/bin/sh
set -eu
here=/tmp/check program=/tmp/check/from-desktop-file.sh pid=
trap 'kill "$pid" 2>/dev/null || true' EXIT
. /tmp/check/desktop_common.sh
cd /tmp/check/cwd
open_save_dialog /tmp/check/drive
focus_on "$dialog"
xdotool type --delay 10 /tmp/check/out/listing.txt
xdotool key Return
wait_for 120 same_size /tmp/check/out/listing.txt /tmp/check/expected.txt
sleep 0.5
SCRIPT

cat >"$check/inside.sh" <<SCRIPT
#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
package=/tmp/check/$(basename "$deb")
# What a user's apt installs by default must bring the recommends too.
would_install=\$(apt-get install -s "\$package" | sed -n 's/^Inst \([^ ]*\).*/\1/p')
for recommended in qt6-wayland qt6-translations-l10n; do
    echo "\$would_install" | grep -qx "\$recommended" ||
        { echo "check-package: apt would not install \$recommended with the package" >&2; exit 1; }
done
apt-get install -y -q --no-install-recommends "\$package" >/tmp/check/apt.log 2>&1 ||
    { cat /tmp/check/apt.log >&2; exit 1; }
dpkg-query -W -f='check-package: installed \${Package} \${Version} (\${Installed-Size} KiB installed)\n' trelvik
missing=\$(ldd /usr/bin/trelvik /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so | grep 'not found' || true)
[ -z "\$missing" ] || { echo "check-package: libraries missing: \$missing" >&2; exit 1; }
# Only now the test's own tools, so they cannot hide a missing dependency.
apt-get install -y -q --no-install-recommends xvfb xdotool >/tmp/check/apt.log 2>&1 ||
    { cat /tmp/check/apt.log >&2; exit 1; }
mkdir -m 0700 /tmp/check/runtime
HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/check/runtime sh /tmp/check/with-xvfb.sh sh /tmp/check/scan.sh
SCRIPT

echo "check-package: installing $(basename "$deb") in the root and scanning there"
# A PID namespace too: whatever the root still runs ends with it.
unshare --mount --pid --fork --propagation private sh -c '
    set -eu
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /tmp/check/inside.sh
' check-package "$root"

if cmp "$check/out/listing.txt" "$check/expected.txt"; then
    echo "check-package: the installed program's listing matches the tree ($(wc -l <"$check/expected.txt") lines)"
else
    echo "check-package: the listing differs from the tree's" >&2
    exit 1
fi
echo "check-package: passed in $(($(date +%s) - started)) s"
