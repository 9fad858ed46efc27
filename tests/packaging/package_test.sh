#!/usr/bin/env bash
# Makes the Debian package from the build tree, unpacks it into a throw-away root and runs both
# programs from there: tilora-cli --version, and the window of tilora under Xvfb.
# Usage: package_test.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { echo "cpack failed" >&2; cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/tilora_*.deb)
root="$work/root"
dpkg-deb -x "$deb" "$root"

# The libraries found by dpkg-shlibdeps, and the Qt plug-ins no linker sees.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libcairo2 libheif1 qt6-qpa-plugins; do
  grep -q "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done

for file in usr/bin/tilora usr/bin/tilora-cli usr/lib/tilora/app.so \
  usr/share/applications/org.tilora.Tilora.desktop \
  usr/share/metainfo/org.tilora.Tilora.metainfo.xml usr/share/mime/packages/tilora.xml \
  usr/share/icons/hicolor/scalable/apps/tilora.svg usr/share/icons/hicolor/48x48/apps/tilora.png \
  usr/share/icons/hicolor/256x256/mimetypes/application-x-tilora.png \
  usr/share/man/man1/tilora.1.gz usr/share/man/man1/tilora-cli.1.gz; do
  [[ -s "$root/$file" ]] || { echo "package lacks $file" >&2; exit 1; }
done
# Nothing of the build tree: no test programs, no libraries beside app.so.
extra=$(cd "$root" && find . -type f | grep -v -e '^./usr/share/' -e '^./usr/bin/tilora' \
  -e '^./usr/lib/tilora/app.so$' || true)
[[ -z "$extra" ]] || { echo "unexpected files in the package: $extra" >&2; exit 1; }

version=$("$root/usr/bin/tilora-cli" --version)
[[ "$version" == "tilora-cli "* ]] || { echo "tilora-cli --version said: $version" >&2; exit 1; }

# The unpacked tilora finds its app.so below the throw-away root and opens its window.
"$source/tests/e2e/tilora_window_test.sh" "$root/usr/bin/tilora" "$work/window.png"
echo "package $(basename "$deb") unpacked; $version; the window opened from it"
