#!/usr/bin/env bash
# Installs the Debian packages Vertulan needs to build, test and run.
# Touches nothing when every package is already there.
set -euo pipefail

packages=(
  build-essential g++ clang lld libclang-rt-14-dev cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  qt6-base-dev qt6-base-dev-tools libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6
  qt6-qpa-plugins libxrandr-dev libx11-dev
  xvfb xauth x11-utils xdotool imagemagick
  fonts-dejavu-core fonts-liberation
  poppler-utils python3 python3-numpy locales
  qt6-translations-l10n lintian desktop-file-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
