#!/usr/bin/env bash
# The installer under Wine, silently: it installs the portable folder's files
# into Program Files, a Start menu entry, .vrl files opened by the program
# with its icon; its uninstaller, silently too, removes all of that and
# leaves a file the user put into the folder.
#   wine_installer.sh WINE64 WINESERVER SETUP.exe ZIP
set -euo pipefail
wine64=$1 wineserver=$2 setup=$3 zip=$4
work=$(mktemp -d)
# The prefix links the user's folders to HOME: one of the test's own.
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sh "$(dirname "$0")/wine_prefix.sh" "$wine64" "$wineserver" null

(cd "$work" && cmake -E tar xf "$zip")
portable=$(find "$work" -maxdepth 1 -type d -name 'Vertulan-*-win64')
files=$(cd "$portable" && find . -type f | sed 's|^\./||' | sort)

key() {  # the default value of a registry key, or nothing
  "$wine64" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'
}

"$wine64" "$setup" /S
"$wineserver" -w
folder="$WINEPREFIX/drive_c/Program Files/Vertulan"
for f in $files; do
  cmp -s "$portable/$f" "$folder/$f" || fail "installed $f differs or is missing"
done
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Вертулан"
[ -f "$menu/Вертулан.lnk" ] || fail "no Start menu entry"
[ "$(key 'HKLM\Software\Classes\.vrl')" = "Vertulan.Algorithm" ] || fail ".vrl is not the program's"
open=$(key 'HKLM\Software\Classes\Vertulan.Algorithm\shell\open\command')
[ "$open" = '"C:\Program Files\Vertulan\vertulan.exe" "%1"' ] || fail ".vrl opens with: $open"
icon=$(key 'HKLM\Software\Classes\Vertulan.Algorithm\DefaultIcon')
[ "$icon" = '"C:\Program Files\Vertulan\vertulan.exe",0' ] || fail ".vrl icon: $icon"
version=$("$wine64" "C:\\Program Files\\Vertulan\\vertulan-cli.exe" --version | tr -d '\r')
case $version in vertulan-cli*) ;; *) fail "the installed vertulan-cli.exe says: $version" ;; esac
echo "installed: $(echo "$files" | wc -l) files, the Start menu entry, .vrl opened by $open"

echo "mine" > "$folder/notes.txt"
"$wine64" "$folder/uninstall.exe" /S
"$wineserver" -w
for _ in $(seq 1 50); do [ -e "$folder/uninstall.exe" ] || break; sleep 0.2; "$wineserver" -w; done
for f in $files uninstall.exe; do
  [ ! -e "$folder/$f" ] || fail "the uninstaller left $f"
done
[ "$(cat "$folder/notes.txt")" = mine ] || fail "the uninstaller took the user's file"
[ "$(find "$folder" -mindepth 1 | wc -l)" -eq 1 ] || fail "the uninstaller left: $(find "$folder" -mindepth 1)"
[ ! -e "$menu" ] || fail "the Start menu entry is still there"
[ -z "$(key 'HKLM\Software\Classes\Vertulan.Algorithm\shell\open\command')" ] || fail ".vrl still opens with the program"
[ -z "$(key 'HKLM\Software\Classes\.vrl')" ] || fail ".vrl still registered"
echo "uninstalled: every file, the entry and the association gone; the user's file kept"
