#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase of Debian's source package qt6-base,
# the version of the machine's host tools) with the mingw-w64 toolchain, once
# per machine, into a cache outside the build folder, and prints the folder of
# the installed Qt on its last line.
#
#   scripts/build-qt-windows.sh [--print-dir]
#
# The cache is $VERTULAN_CACHE_DIR, else /var/cache/vertulan for root, else
# ${XDG_CACHE_HOME:-~/.cache}/vertulan. Its entry is keyed by Qt's version and
# a hash of this script (the configuration below) and of the toolchain file
# cmake/mingw-w64.cmake, so a changed configuration builds anew and a second
# clone or CI takes the one there. --print-dir prints the folder the entry has
# or would have and builds nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
self="$here/$(basename "$0")"
# The toolchain of the program's own Windows build builds Qt too.
toolchain="$(cd "$here/.." && pwd)/cmake/mingw-w64.cmake"

qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)"
if [ -z "$qt_version" ]; then
  echo "build-qt-windows: qt6-base-dev-tools is not installed (scripts/install-deps.sh)" >&2
  exit 1
fi
upstream="${qt_version%%-*}"
upstream="${upstream#*:}"
upstream="${upstream%%+*}"

if [ -n "${VERTULAN_CACHE_DIR:-}" ]; then
  cache="$VERTULAN_CACHE_DIR"
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/vertulan
else
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/vertulan"
fi
key="$(cat "$self" "$toolchain" | sha256sum | cut -c1-12)"
entry="$cache/qt-$upstream-win64-$key"
prefix="$entry/qt"

if [ "${1:-}" = "--print-dir" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$entry/complete" ]; then
  echo "$prefix"
  exit 0
fi

jobs="${JOBS:-$(nproc)}"
mkdir -p "$cache"
# One build at a time per entry: a second caller waits for the first.
exec 9>"$cache/qt-$upstream-win64-$key.lock"
flock 9
if [ -f "$entry/complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "Building Qt $upstream for Windows (mingw-w64) into $entry; this is done once per machine." >&2
work="$entry.work"
rm -rf "$work" "$entry"
mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d"

# The source package through a private apt configuration: the machine's own
# sources and lists stay as they are.
sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
  > "$work/apt/sources.list.d/debian-src.sources"
apt_opts=(-o "Dir::Etc::sourcelist=/dev/null"
          -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
          -o "Dir::State::Lists=$work/apt/lists"
          -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
apt-get "${apt_opts[@]}" update -qq >&2
(cd "$work" && apt-get "${apt_opts[@]}" source -qq "qt6-base=$qt_version" >&2)
src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
if [ -z "$src" ] || [ ! -f "$src/CMakeLists.txt" ]; then
  echo "build-qt-windows: the source of qt6-base $qt_version could not be had" >&2
  exit 1
fi

# What the program and its tests use: Core, Gui, Widgets, PrintSupport, Test,
# the windows and offscreen platform plugins, the Windows styles. The rest is
# off to keep the build short. OpenGL stays on: the windows platform plugin of
# this version does not build without it (mingw has opengl32). The Debian
# source has no wintab.h, so no tablet events.
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl_desktop=ON \
  -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_icu=OFF \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B2 -A8 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; exit 1; }

# What Qt's LGPL asks a copy to carry: its licence texts and where its source is.
mkdir -p "$prefix/licenses"
cp -r "$src/LICENSES/." "$prefix/licenses/" 2>/dev/null || true
for f in "$src"/LICENSE.*; do [ -f "$f" ] && cp "$f" "$prefix/licenses/"; done
cat > "$prefix/licenses/SOURCE.txt" <<EOF
Qt $upstream (qtbase), built for 64-bit Windows with mingw-w64 from Debian's
source package qt6-base $qt_version, without changes of its own. The source:
  apt-get source qt6-base=$qt_version
(Debian 12 "bookworm", https://sources.debian.org/src/qt6-base/$qt_version/),
or Qt's own release at https://download.qt.io/archive/qt/.
EOF

rm -rf "$work"
touch "$entry/complete"
echo "$prefix"
