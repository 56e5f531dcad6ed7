#!/bin/sh
# The Windows packages under Wine, used as a user or an administrator would,
# in a fresh prefix on an X server of its own (tests/windows/wine_desktop.sh):
#
# - the older package installed silently, then the package over it: one
#   Trelvik in the installed apps, the package's version, publisher and icon;
#   the installed folder holds what the portable zip holds, byte for byte;
#   the program's version resource carries the package's version;
# - the program started through its Start-menu shortcut, which names the
#   installed program and the program's icon, and the whole drive C: scanned
#   by keys from it;
# - uninstalled by the installed apps' own command: no file, shortcut,
#   uninstall entry or other registry key of it left;
# - the portable zip unpacked into a folder whose name has a space and
#   Cyrillic letters, and the program started and scanned from there.
#
# Run through tests/with-xvfb.sh:
#   package_wine.sh <package.msi> <older package.msi> <portable.zip> <work folder>
set -eu

msi=$(realpath "$1")
old_msi=$(realpath "$2")
zip=$(realpath "$3")
mkdir -p "$4"
work=$(cd "$4" && pwd)
here=$(dirname "$(realpath "$0")")
icon="$here/../../resources/trelvik.ico"

# printf, not echo: dash's echo reads the backslashes of Windows paths.
say() { printf 'package under Wine: %s\n' "$*"; }
fail() { say "FAILED: $*" >&2; exit 1; }
. "$here/wine_desktop.sh"
# Wine's menu builder would copy the Start menu into the desktop menus of
# $HOME and keep a note of it in the registry: Wine's doing, not the
# package's.
WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEDLLOVERRIDES
trap wine_desktop_cleanup EXIT

msi_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
windows_path() { printf 'Z:%s\n' "$(printf %s "$1" | tr / '\\')"; }
reg_value() { # key name
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
expect() { # what got wanted
    [ "$2" = "$3" ] || fail "$1 is \"$2\", not \"$3\""
}

version=$(msi_property "$msi" ProductVersion)
code=$(msi_property "$msi" ProductCode)
publisher=$(msi_property "$msi" Manufacturer)
upgrade_code=$(msi_property "$msi" UpgradeCode)
old_version=$(msi_property "$old_msi" ProductVersion)
old_code=$(msi_property "$old_msi" ProductCode)
expect "the older package's upgrade code" "$(msi_property "$old_msi" UpgradeCode)" "$upgrade_code"
[ "$old_code" != "$code" ] || fail "both versions have the product code $code"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

wine_desktop_start
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Trelvik"
find "$drive_c" | sort >"$work/drive-before.txt"

say "installing $old_version, then $version over it (msiexec /i /qn)"
wine msiexec /i "$(windows_path "$old_msi")" /qn /l*v "$(windows_path "$work/install-old.log")" </dev/null
expect "the installed apps' version" "$(reg_value "$uninstall\\$old_code" DisplayVersion)" "$old_version"
wine msiexec /i "$(windows_path "$msi")" /qn /l*v "$(windows_path "$work/install.log")" </dev/null
! has_key "$uninstall\\$old_code" || fail "$old_version is still in the installed apps after the upgrade"
entry="$uninstall\\$code"
expect "the installed apps' name" "$(reg_value "$entry" DisplayName)" Trelvik
expect "the installed apps' version" "$(reg_value "$entry" DisplayVersion)" "$version"
expect "the installed apps' publisher" "$(reg_value "$entry" Publisher)" "$publisher"
expect "the installed apps' location" "$(reg_value "$entry" InstallLocation)" 'C:\Program Files\Trelvik\'
# Windows Installer keeps the product's icon (ARPPRODUCTICON) for the
# installed apps beside the product's registration.
product_icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
               sed -n 's/^    ProductIcon    REG_SZ    //p')
[ -n "$product_icon" ] || fail "no icon for the installed apps"
cmp "$(winepath -u "$product_icon" 2>/dev/null)" "$icon" || fail "the installed apps' icon is not the program's"
say "installed apps: Trelvik $version by $publisher, with the program's icon; $old_version replaced"

portable="$work/Мои программы"
rm -rf "$portable"
unzip -q "$zip" -d "$portable"
diff -r "$installed" "$portable/Trelvik" || fail "the installed folder and the portable zip differ"
say "installed in C:\\Program Files\\Trelvik: $(find "$installed" -type f | wc -l) files, the portable zip's"

resource=$(python3 "$here/pe_and_link.py" version "$installed/trelvik.exe")
four=$version
while [ "$(echo "$four" | tr -cd . | wc -c)" -lt 3 ]; do four="$four.0"; done
expect "the program's version resource" "$resource" "$(printf 'file_version=%s\nproduct_version=%s' "$four" "$version")"

# The Start menu is the all users' one on Windows (ALLUSERS=1); Wine's
# installer puts a per-machine package's shortcuts into the user's.
links=$(find "$drive_c" -path '*/Start Menu/Programs/*' -name Trelvik.lnk)
[ "$(echo "$links" | grep -c .)" = 1 ] || fail "not one Start-menu shortcut Trelvik: $links"
link=$(python3 "$here/pe_and_link.py" link "$links")
printf '%s\n' "$link" | grep -qx 'target=C:\\Program Files\\Trelvik\\trelvik.exe' || fail "the shortcut's target: $link"
link_icon=$(printf '%s\n' "$link" | sed -n 's/^icon=//p')
cmp "$(winepath -u "$link_icon" 2>/dev/null)" "$icon" || fail "the shortcut's icon is not the program's: $link_icon"
say "Start-menu shortcut ${links#"$drive_c"/} to the installed program, with its icon"

say "starting the program through its shortcut"
scan_by_keys 'C:\Program Files\Trelvik\trelvik.exe' "$work/out/listing" \
             wine start "$(winepath -w "$links" 2>/dev/null)"

# As the installed apps' Uninstall button does.
command=$(reg_value "$entry" UninstallString)
say "uninstalling: $command /qn"
# shellcheck disable=SC2086
wine $command /qn </dev/null
! has_key "$entry" || fail "Trelvik is still in the installed apps after the uninstall"
[ ! -e "$installed" ] || fail "the installed folder is still there: $(find "$installed" | head)"
[ ! -e "$links" ] || fail "the shortcut is still there"
find "$drive_c" | sort >"$work/drive-after.txt"
# Windows Installer's own cache folder stays, empty, as on Windows.
new=$(comm -13 "$work/drive-before.txt" "$work/drive-after.txt" | grep -vx "$drive_c/windows/Installer" || true)
[ -z "$new" ] || fail "left on drive C: after the uninstall: $new"
[ -z "$(ls -A "$drive_c/windows/Installer")" ] || fail "left in Windows Installer's cache: $(ls "$drive_c/windows/Installer")"
# The registry reaches its files when the server ends.
wineserver -k
wineserver -w
python3 "$here/check_uninstalled.py" "$WINEPREFIX" "$code" "$old_code" "$upgrade_code"
say "uninstalled: no file, shortcut or registry key of it left"

say "starting the program of the portable zip from $portable"
scan_by_keys "$portable/Trelvik/trelvik.exe" "$work/out/listing-portable" wine "$portable/Trelvik/trelvik.exe"
