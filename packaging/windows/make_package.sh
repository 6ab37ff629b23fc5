#!/usr/bin/env bash
# Puts the Windows program into a portable folder with what it needs to run
# on a bare Windows, packs the folder into a zip and, given makensis, into an
# installer. Called by the build (packaging/windows/CMakeLists.txt).
#   make_package.sh --version V --out DIR --name NAME --program FILE... --runtime DLL...
#                   --qt QT_DIR --translations DIR --source SOURCE_DIR --icon FILE.ico
#                   [--makensis PATH --setup SETUP.exe]
set -euo pipefail
programs=() runtime=() makensis=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2 ;;
    --out) out=$2 ;;
    --name) name=$2 ;;
    --program) programs+=("$2") ;;
    --runtime) runtime+=("$2") ;;
    --qt) qt=$2 ;;
    --translations) translations=$2 ;;
    --source) source=$2 ;;
    --makensis) makensis=$2 ;;
    --icon) icon=$2 ;;
    --setup) setup=$2 ;;
    *) echo "make_package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
here="$(cd "$(dirname "$0")" && pwd)"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"

# The programs, the Qt libraries and plugins they load, the toolchain's
# runtime that Qt's libraries import. The window draws its pictures itself
# and reads no image files, so no image format plugin is needed.
cp "${programs[@]}" "${runtime[@]}" "$stage/"
for lib in Core Gui Widgets PrintSupport; do cp "$qt/bin/Qt6$lib.dll" "$stage/"; done
mkdir -p "$stage/plugins/platforms" "$stage/plugins/styles" "$stage/translations"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/plugins/styles/"
# Qt's dialogs in Russian.
cp "$translations/qtbase_ru.qm" "$stage/translations/"
printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' > "$stage/qt.conf"

# Sample algorithms, the README, and the licences.
mkdir -p "$stage/examples" "$stage/licenses/qt" "$stage/licenses/mingw-w64"
cp "$source"/examples/*.vrl "$stage/examples/"
sed 's/$/\r/' "$here/README.txt" > "$stage/README.txt"
sed 's/$/\r/' "$source/packaging/copyright" > "$stage/licenses/Vertulan.txt"
for f in "$qt"/licenses/*; do sed 's/$/\r/' "$f" > "$stage/licenses/qt/$(basename "$f")"; done
for doc in gcc-mingw-w64-base mingw-w64-common; do
  if [ -f "/usr/share/doc/$doc/copyright" ]; then
    sed 's/$/\r/' "/usr/share/doc/$doc/copyright" > "$stage/licenses/mingw-w64/$doc.txt"
  fi
done

(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$out/$name.zip"

if [ -z "$makensis" ]; then
  exit 0
fi
# What the installer puts in place and its uninstaller removes, file by file:
# the uninstaller takes away nothing else (a user's files in the folder stay,
# and so does the folder then).
lists="$out/nsis"
rm -rf "$lists" && mkdir -p "$lists"
(
  cd "$stage"
  find . -mindepth 1 -type d | sed 's|^\./||' | sort | while read -r d; do
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
  find . -type f | sed 's|^\./||' | sort | while read -r f; do
    dir=$(dirname "$f")
    if [ "$dir" = . ]; then target='$INSTDIR'; else target="\$INSTDIR\\${dir//\//\\}"; fi
    printf 'SetOutPath "%s"\nFile "/oname=%s" "%s"\n' "$target" "$(basename "$f")" "$stage/$f"
  done
) > "$lists/install.nsh"
(
  cd "$stage"
  find . -type f | sed 's|^\./||' | sort -r | while read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
) > "$lists/uninstall.nsh"
rm -f "$setup"
"$makensis" -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DLISTS="$lists" -DICON="$icon" \
  -DOUTFILE="$setup" "$here/vertulan.nsi"
echo "$setup"
