#!/usr/bin/env bash
# Builds the Debian package, checks its control fields, files and lintian's
# verdict, unpacks it into a scratch root and runs both programs from there:
# vertulan-cli on the examples it ships, and the window as an ordinary user
# under a virtual X display.
# usage: test_package.sh BUILD_DIR X11_WINDOW_TOOL
set -euo pipefail
build=$(cd "$1" && pwd)
tool=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for command in cpack dpkg-deb xvfb-run; do
  command -v "$command" >/dev/null || { echo "$command is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
[ "$(basename "$deb")" = "vertulan_1.2.2.2_$(dpkg --print-architecture).deb" ] || fail "package file $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vertulan ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.2.2.2 ] || fail "Version: $(field Version)"
for dependency in libc6 libqt6widgets6 libqt6printsupport6 libxcb-randr0 zlib1g qt6-qpa-plugins; do
  field Depends | grep -q "\b$dependency\b" || fail "Depends lacks $dependency: $(field Depends)"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files.txt"
for file in /usr/bin/vertulan /usr/bin/vertulan-cli \
            /usr/share/man/man1/vertulan.1.gz /usr/share/man/man1/vertulan-cli.1.gz \
            /usr/share/doc/vertulan/copyright /usr/share/doc/vertulan/changelog.gz \
            /usr/share/doc/vertulan/examples/demo.vrl \
            /usr/share/applications/vertulan.desktop /usr/share/mime/packages/vertulan.xml \
            /usr/share/icons/hicolor/48x48/apps/vertulan.png /usr/share/icons/hicolor/64x64/apps/vertulan.png \
            /usr/share/icons/hicolor/128x128/apps/vertulan.png /usr/share/icons/hicolor/256x256/apps/vertulan.png \
            /usr/share/icons/hicolor/scalable/apps/vertulan.svg \
            /usr/share/bash-completion/completions/vertulan-cli /usr/lib/vertulan/modules/vertulan-printing.so; do
  grep -qx "$file" "$work/files.txt" || fail "the package lacks $file"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
else
  echo "lintian is not installed: its check is left out"
fi

root="$work/root"
dpkg -x "$deb" "$root"
share="$root/usr/share"

# The icons are of the sizes their folders name.
for size in 48 64 128 256; do
  dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
         "$share/icons/hicolor/${size}x${size}/apps/vertulan.png")
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
# The desktop entry opens .vrl files, and the MIME type is that of *.vrl.
grep -qx 'Exec=vertulan %f' "$share/applications/vertulan.desktop" || fail "Exec does not pass %f"
grep -qx 'MimeType=application/x-vertulan-algorithm;' "$share/applications/vertulan.desktop" || fail "no MimeType"
grep -q '<mime-type type="application/x-vertulan-algorithm">' "$share/mime/packages/vertulan.xml" || fail "no MIME type"
grep -q '<glob pattern="\*.vrl"/>' "$share/mime/packages/vertulan.xml" || fail "no *.vrl glob"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$share/applications/vertulan.desktop" || fail "desktop entry"
fi
if command -v update-mime-database >/dev/null; then
  cp -r "$share/mime" "$work/mime"
  update-mime-database "$work/mime" 2>&1
  grep -q '^application/x-vertulan-algorithm:\*\.vrl$' "$work/mime/globs" || fail "*.vrl is not registered"
fi

# vertulan-cli from the scratch root writes what the built one writes, and
# refuses what it refuses with the same messages.
cli="$root/usr/bin/vertulan-cli"
"$cli" --version | grep -q '1\.2\.2\.2' || fail "vertulan-cli --version: $("$cli" --version)"
"$cli" check "$share/doc/vertulan/examples/demo.vrl" >"$work/check.txt" || fail "check of demo.vrl"
for example in "$share"/doc/vertulan/examples/*.vrl; do
  name=$(basename "$example" .vrl)
  installed=0 built=0
  "$cli" generate "$example" -o "$work/$name.installed.bin" --crc-end --seed 7 2>"$work/$name.installed.err" ||
    installed=$?
  "$build/src/cli/vertulan-cli" generate "$example" -o "$work/$name.built.bin" --crc-end --seed 7 \
    2>"$work/$name.built.err" || built=$?
  [ "$installed" = "$built" ] || fail "$name: the installed vertulan-cli exits with $installed, the built one with $built"
  sed "s|$name\.installed\.bin|$name.built.bin|g" "$work/$name.installed.err" | cmp - "$work/$name.built.err" ||
    fail "$name: the installed vertulan-cli says other things"
  if [ "$built" = 0 ]; then
    cmp "$work/$name.installed.bin" "$work/$name.built.bin" || fail "$name: the installed vertulan-cli writes other bytes"
  fi
done

# The installed completion completes vertulan-cli's commands.
got=$(bash -c 'source "$1" && COMP_WORDS=(vertulan-cli ge) COMP_CWORD=1 && _vertulan_cli && echo "${COMPREPLY[*]}"' \
      _ "$share/bash-completion/completions/vertulan-cli") || fail "the installed bash completion does not load"
[ "$got" = generate ] || fail "the installed bash completion gives '$got' for 'vertulan-cli ge'"

# The window from the scratch root, for a user who cannot write its folder:
# once opening an algorithm named on its command line, once taking one dropped
# on it (XDND, as from a file manager). The settings go to the user's
# configuration folder, and the loaded file's name is the output name.
home="$work/home"
mkdir -p "$home"
cp "$share/doc/vertulan/examples/demo.vrl" "$home/Демо.vrl"
cp "$share/doc/vertulan/examples/telemetry_frames.vrl" "$home/Кадры.vrl"
run_as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$home"
  run_as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod a-w "$root/usr/bin"
fi
export PACKAGE_WORK=$work PACKAGE_HOME=$home PACKAGE_TOOL=$tool PACKAGE_ROOT=$root
export PACKAGE_USER="${run_as_user[*]}"
# window ARGUMENT [DROPPED_FILE]: starts the installed window, drops the file
# on it when one is named, and closes it as a window manager does. With
# PACKAGE_PRINT=1 it first presses "Печатать алгоритм" and waits for the print
# dialog, which the printing module of the package shows.
window() {
  xvfb-run -a -s "-screen 0 1600x900x24 -noreset" bash -c '
    set -euo pipefail
    auth="$PACKAGE_WORK/xauthority"
    cp "${XAUTHORITY:-/dev/null}" "$auth" 2>/dev/null || : >"$auth"
    chmod 644 "$auth"
    $PACKAGE_USER env -i HOME="$PACKAGE_HOME" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
        XAUTHORITY="$auth" "$PACKAGE_ROOT/usr/bin/vertulan" ${1:+"$1"} >"$PACKAGE_WORK/window.txt" 2>&1 &
    pid=$!
    stop() { kill $pid 2>/dev/null || true; cat "$PACKAGE_WORK/window.txt" >&2; echo "FAIL: $*" >&2; exit 1; }
    title=$("$PACKAGE_TOOL" wait "Вертулан" 20) || stop "no window from the installed vertulan"
    [ "$title" = "Вертулан v.1.2.2.2" ] || stop "title $title"
    sleep 0.5
    if [ -n "${PACKAGE_PRINT:-}" ]; then
      window=$(xdotool search --name "^Вертулан" | head -1)
      xdotool mousemove --window "$window" 1221 580 click 1
      "$PACKAGE_TOOL" wait "Печать" 20 >/dev/null || stop "no print dialog from the installed printing module"
      "$PACKAGE_TOOL" close "Печать"
      sleep 0.5
    fi
    if [ -n "${2:-}" ]; then
      "$PACKAGE_TOOL" drop "Вертулан" "$2" || stop "the window did not take $2 dropped on it"
      sleep 0.5
    fi
    "$PACKAGE_TOOL" close "Вертулан"
    for _ in $(seq 1 100); do
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    kill -0 $pid 2>/dev/null && stop "the window did not end when closed (a message box open?)"
    wait $pid
  ' window "$@"
}
ini="$home/.config/vertulan/Settings.ini"
edit_name() { iconv -f cp1251 -t utf-8 "$ini" | tr -d '\r' | sed -n 's/^Edit_Name=//p'; }

PACKAGE_PRINT=1 window "$home/Демо.vrl"
[ -f "$ini" ] || fail "no Settings.ini in the user's configuration folder"
[ ! -e "$root/usr/bin/Settings.ini" ] || fail "Settings.ini was written beside the installed program"
[ -d "$home/.local/share/vertulan" ] || fail "no output folder in the user's data folder"
[ "$(edit_name)" = "Демо" ] || fail "Edit_Name is '$(edit_name)': the algorithm named at start-up was not loaded"

window "" "$home/Кадры.vrl"
[ "$(edit_name)" = "Кадры" ] || fail "Edit_Name is '$(edit_name)': the dropped algorithm was not loaded"
echo "the package passed"
