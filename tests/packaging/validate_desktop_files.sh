#!/usr/bin/env bash
# The desktop integration files as the desktop reads them: the launcher entry, the AppStream
# metadata, and the project file type registered in a private MIME database.
# Usage: validate_desktop_files.sh <packaging dir> desktop|appstream|mime
set -euo pipefail
dir=$1
case $2 in
desktop)
  desktop-file-validate "$dir/org.tilora.Tilora.desktop"
  grep -qx 'Exec=tilora %F' "$dir/org.tilora.Tilora.desktop" ||
    { echo "the launcher does not pass the files it opens" >&2; exit 1; }
  grep -q '^MimeType=application/x-tilora;' "$dir/org.tilora.Tilora.desktop" ||
    { echo "the launcher does not claim the project type" >&2; exit 1; }
  ;;
appstream)
  appstreamcli validate --no-net "$dir/org.tilora.Tilora.metainfo.xml"
  ;;
mime)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/mime/packages"
  cp "$dir/tilora-mime.xml" "$work/mime/packages/tilora.xml"
  update-mime-database "$work/mime"
  grep -q '^[0-9]*:application/x-tilora:\*\.tilora$' "$work/mime/globs2" ||
    { echo "*.tilora is not registered:" >&2; cat "$work/mime/globs2" >&2; exit 1; }
  grep -qx 'application/x-tilora application/zip' "$work/mime/subclasses" ||
    { echo "not a sub-class of application/zip" >&2; exit 1; }
  grep -q 'xml:lang="de"' "$work/mime/application/x-tilora.xml" ||
    { echo "no German comment" >&2; exit 1; }
  ;;
*)
  echo "unknown check $2" >&2; exit 2 ;;
esac
