#!/usr/bin/env bash
# The real program writes Settings.ini at its close by the rule of every file
# it writes: the file keeps its links, owner, access list and extended
# attributes, and a read-only settings file (the user's own, or root's) is
# reported in an error box at the close, the file as it was.
# Each case runs a copy of the program in a folder of its own under a virtual
# X display, as root or as the user nobody.
# usage: settings_file.sh VERTULAN X11_WINDOW_TOOL
set -euo pipefail
if [ -z "${SETTINGS_INNER:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "other users' files need root"; exit 77; }
  for tool in xvfb-run xdotool setpriv setfacl getfacl setfattr getfattr; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
  # -ac: the user nobody reaches the display without root's authority file.
  exec env SETTINGS_INNER=1 xvfb-run -a -s "-screen 0 1600x900x24 -noreset -ac" "$0" "$@"
fi
program=$1 tool=$2
unset QT_QPA_PLATFORM
# A folder other users reach (mktemp makes it private), whatever the checkout's is.
work=$(mktemp -d)
chmod 755 "$work"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL ($case): $*" >&2; exit 1; }

# What a file is besides its bytes: links, owner, group, rights, access list
# and every extended attribute.
identity() {
  stat -c '%h %U %G %a' "$1"
  getfacl -cpn "$1" 2>/dev/null
  getfattr -d -m - -e hex --absolute-names "$1" 2>/dev/null | grep -v '^#' || true
}

# A copy of the program in a folder of its own with a settings file written
# by hand (its keys are kept, and the close adds those of the window).
prepare() {
  folder="$work/$1"
  mkdir "$folder"
  cp "$program" "$folder/vertulan"
  ini="$folder/Settings.ini"
  printf '[Edit_Settings]\r\nEdit_Name=Old\r\n[Foreign]\r\nKept=1\r\n' >"$ini"
}

# Starts the program (as `who`), waits for its window, closes it as a window
# manager would; with `box`, an error box must come at the close, and is
# answered. Then the program must end.
start_and_close() {
  local who=$1 box=${2:-}
  local as=()
  if [ "$who" = nobody ]; then
    mkdir -p "$work/home" && chown 65534:65534 "$work/home"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home")
  fi
  "${as[@]}" "$folder/vertulan" >"$work/out.txt" 2>&1 &
  pid=$!
  "$tool" wait "Вертулан v." 20 >/dev/null || { cat "$work/out.txt" >&2; fail "no window"; }
  sleep 0.3
  "$tool" close "Вертулан v."
  if [ -n "$box" ]; then
    # The box has the window's title: two visible windows of that title.
    local seen=
    for _ in $(seq 1 100); do
      [ "$(xdotool search --onlyvisible --name '^Вертулан v\.' 2>/dev/null | wc -l)" -ge 2 ] && { seen=1; break; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$seen" ] || fail "no error box at the close"
    sleep 0.3
    xdotool key Return
  fi
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
  wait "$pid" || true
  pid=
}

keys() { grep -c '=' "$ini"; }

# A second link: both names have the new settings, one file still.
case="a second link"
prepare link
ln "$ini" "$folder/Copy.ini"
before=$(identity "$ini"); inode=$(stat -c %i "$ini")
start_and_close root
[ "$(keys)" = 57 ] || fail "$(keys) keys, not the window's 56 and the foreign one"
cmp -s "$ini" "$folder/Copy.ini" || fail "the second link kept the old text"
[ "$(stat -c %i "$ini")" = "$inode" ] || fail "a new file under the name"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"

# Another user's file, written by root: it stays that user's.
case="another user's file"
prepare owner
chown 65534:65534 "$ini"
before=$(identity "$ini")
start_and_close root
[ "$(keys)" = 57 ] || fail "$(keys) keys"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"

# An access list that lets the group only read: it does not become rw-.
case="an access list"
prepare acl
setfacl -m u:nobody:rw-,g::r--,m::rw- "$ini"
before=$(identity "$ini")
start_and_close root
[ "$(keys)" = 57 ] || fail "$(keys) keys"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"

# Extended attributes, of a file its owner (nobody) writes.
case="user attributes"
prepare attributes
setfattr -n user.origin -v probe "$ini"
setfattr -n user.note -v "kept by the close" "$ini"
chown -R 65534:65534 "$folder"
before=$(identity "$ini")
start_and_close nobody
[ "$(keys)" = 57 ] || fail "$(keys) keys"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"

# The user's own read-only settings file in the user's own folder: the close
# reports it in an error box, and the file stays as it was.
case="the user's own read-only file"
prepare readonly
chown -R 65534:65534 "$folder"
chmod 444 "$ini"
cp "$ini" "$work/readonly.before"
before=$(identity "$ini"); inode=$(stat -c %i "$ini")
start_and_close nobody box
cmp -s "$ini" "$work/readonly.before" || fail "the file was written"
[ "$(stat -c %i "$ini")" = "$inode" ] || fail "a new file under the name"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"
[ -z "$(find "$folder" -name '.Settings.ini.*')" ] || fail "a temporary was left"

# A read-only settings file (no one has the right to write it) is reported
# to root as well, who could write it.
case="a read-only file, closed by root"
prepare rootreadonly
chmod 444 "$ini"
cp "$ini" "$work/rootreadonly.before"
before=$(identity "$ini")
start_and_close root box
cmp -s "$ini" "$work/rootreadonly.before" || fail "the file was written"
[ "$(identity "$ini")" = "$before" ] || fail "changed: $(identity "$ini")"

echo "every case kept the settings file's links, owner, access list and attributes"
