#!/usr/bin/env bash
# Installs the Debian packages Vertulan needs to build, test and run, and the
# npm packages of the layout tests into BUILD_DIR/kaitai-tools (BUILD_DIR is
# the first argument, default build). Touches nothing when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

packages=(
  build-essential g++ clang lld libclang-rt-14-dev cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  qt6-base-dev qt6-base-dev-tools libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6
  qt6-qpa-plugins libxcb-randr0-dev libx11-dev libxcb1-dev libfontconfig-dev
  xvfb xauth x11-utils xdotool imagemagick
  fonts-dejavu-core fonts-liberation
  poppler-utils python3 python3-numpy python3-kaitaistruct locales tshark
  qt6-translations-l10n lintian desktop-file-utils shared-mime-info
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  dpkg-dev xz-utils nsis
  attr acl e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm, for the Kaitai Struct compiler of the layout tests: Debian's
# unless a node and an npm are there already (from any source).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The pinned npm packages (tests/kaitai/package-lock.json), once per lock file.
tools="$build_dir/kaitai-tools"
if ! cmp -s tests/kaitai/package-lock.json "$tools/installed-lock.json" 2>/dev/null ||
   [ ! -d "$tools/node_modules/kaitai-struct-compiler" ]; then
  echo "Installing the npm packages of the layout tests into $tools"
  mkdir -p "$tools"
  rm -f "$tools/installed-lock.json"
  cp tests/kaitai/package.json tests/kaitai/package-lock.json "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  cp tests/kaitai/package-lock.json "$tools/installed-lock.json"
fi
