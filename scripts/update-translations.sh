#!/bin/bash
# make translations: reads every window's texts (tr(), QCoreApplication::translate,
# QT_TRANSLATE_NOOP, and the core's Tlumacz / ZV_TRANSLATE_NOOP) into translations/*.ts.
# New texts come in as "unfinished" (the test translations.EveryEntryIsFinished fails until
# they are translated, in Qt Linguist or by hand); texts no longer in the code are
# dropped. No source locations are written, so the files change only with the texts.
set -euo pipefail
# --in DIR: a tree holding translations/ and the source folders (the tests' copy).
if [[ "${1:-}" == "--in" ]]; then cd "$2"; else cd "$(dirname "$0")/.."; fi
LUPDATE=${LUPDATE:-}
if [[ -z "$LUPDATE" ]]; then
  for c in /usr/lib/qt6/bin/lupdate lupdate-qt6 lupdate; do
    if command -v "$c" >/dev/null 2>&1; then LUPDATE=$c; break; fi
  done
fi
[[ -n "$LUPDATE" ]] || { echo "lupdate (Qt 6) not found: install qt6-l10n-tools" >&2; exit 1; }
# The folders whose windows the user sees.
SOURCES=(app desktop/ui chat/ui recording/ui controls/ui platform/qt)
"$LUPDATE" -silent -no-obsolete -locations none -extensions cpp,h \
  -tr-function-alias 'translate+=Tlumacz,QT_TRANSLATE_NOOP+=ZV_TRANSLATE_NOOP' \
  "${SOURCES[@]}" -ts translations/zorvex_pl.ts translations/zorvex_en.ts
python3 scripts/check-translations.py --summary translations/zorvex_pl.ts translations/zorvex_en.ts || true
