#!/bin/bash
# Runs `make translations` on copies of translations/*.ts: they must come out as they
# are (a text of the code the files lack, or one they keep that the code lost, shows as
# the difference; `make translations` brings them up to date).
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/translations" "$tmp/scripts"
cp "$src"/translations/*.ts "$tmp/translations/"
cp "$src/scripts/check-translations.py" "$tmp/scripts/"
for d in app desktop/ui chat/ui recording/ui controls/ui platform/qt; do
  mkdir -p "$tmp/$(dirname "$d")"
  ln -s "$src/$d" "$tmp/$d"
done
bash "$src/scripts/update-translations.sh" --in "$tmp" >/dev/null
status=0
for f in "$src"/translations/*.ts; do
  diff -u "$f" "$tmp/translations/$(basename "$f")" || status=1
done
[[ $status == 0 ]] || echo "translations/*.ts are not up to date with the code: run make translations" >&2
exit $status
