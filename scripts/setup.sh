#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-translations-l10n qt6-svg-dev
  libcairo2-dev libheif-dev libheif-examples libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev
  nlohmann-json3-dev zlib1g-dev libdlib-dev
  liblcms2-dev libqpdf-dev libgs-common icc-profiles-free colord-data
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils openbox xdotool libxcb1-dev dbus-daemon
  g++-mingw-w64-x86-64 wine64
  python3 unzip zip poppler-utils imagemagick python-matplotlib-data
  perl
  cups-daemon cups-client cups-filters cups-filters-core-drivers libcups2-dev
  desktop-file-utils appstream shared-mime-info dpkg-dev file librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
