#!/usr/bin/env python3
"""Checks translation files: every entry finished (no "unfinished", no empty
translation), and every %1..%9 of a source kept in its translation, so a message never
loses its user name or number. Exit status 1 names each entry that is not.

  check-translations.py FILE.ts ...            check
  check-translations.py --summary FILE.ts ...  only count what is left to translate
"""
import re
import sys
import xml.etree.ElementTree as ET


def text_of(element):
    """The element's text with its <byte value="xd"/> characters (how .ts files keep CR)."""
    if element is None:
        return ''
    out = element.text or ''
    for child in element:
        if child.tag == 'byte':
            v = child.get('value', '')
            out += chr(int(v[1:], 16) if v.startswith('x') else int(v))
        out += child.tail or ''
    return out


def problems(path):
    out = []
    root = ET.parse(path).getroot()
    for context in root.iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            source = text_of(message.find('source'))
            tr = message.find('translation')
            where = f'{path}: {name}: {source!r}'
            if tr is None:
                out.append(f'{where}: no translation')
                continue
            kind = tr.get('type')
            if kind in ('obsolete', 'vanished'):
                out.append(f'{where}: no longer in the code (run make translations)')
                continue
            if kind == 'unfinished':
                out.append(f'{where}: unfinished')
                continue
            text = text_of(tr)
            if source and not text:
                out.append(f'{where}: empty translation')
                continue
            for marker in sorted(set(re.findall(r'%[1-9]', source))):
                if marker not in text:
                    out.append(f'{where}: {marker} missing from {text!r}')
    return out


def main(argv):
    summary = argv[:1] == ['--summary']
    files = argv[1:] if summary else argv
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    found = []
    for f in files:
        found += problems(f)
    if summary:
        print(f'{len(found)} entries to translate' if found else 'every entry is translated')
        return 1 if found else 0
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
