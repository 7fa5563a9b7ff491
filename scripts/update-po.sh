#!/usr/bin/env bash
# The translators' template, po/tamsel.pot, made from the texts the code passes to tr(),
# trn(), said(), marked() and joinWith(); then each catalog po/<code>.po merged with it (new texts come
# untranslated, changed ones marked fuzzy, and both show English until translated).
# Usage: update-po.sh [--check]   (--check: change nothing; fail when the template is stale)
set -euo pipefail
cd "$(dirname "$0")/.."

make_template() {
  # The sources in a fixed order, so the same code gives the same template.
  git ls-files -- 'src/*.cpp' 'src/*.h' | LC_ALL=C sort |
    xargs xgettext --from-code=UTF-8 --language=C++ --keyword --keyword=tr:1 --keyword=trn:1,2 \
      --keyword=said:1 --keyword=marked:1 --keyword=joinWith:2 --add-comments=TRANSLATORS: --package-name=Tamsel \
      --no-wrap --sort-by-file -o "$1"
}

if [ "${1:-}" = --check ]; then
  fresh=$(mktemp)
  trap 'rm -f "$fresh"' EXIT
  make_template "$fresh"
  # The texts and the notes to translators are what matters: the header's date changes on
  # every run, and the places (#: file:line) with every edit of the code.
  texts() { sed -e '/^"POT-Creation-Date:/d' -e '/^#: /d' "$1"; }
  if ! diff -q <(texts po/tamsel.pot) <(texts "$fresh") >/dev/null; then
    echo "po/tamsel.pot is not the code's texts any more: run make pot" >&2
    exit 1
  fi
  exit 0
fi

make_template po/tamsel.pot
for po in po/*.po; do
  [ -e "$po" ] || continue
  msgmerge --quiet --update --backup=none --no-wrap "$po" po/tamsel.pot
done
echo "po/tamsel.pot: $(grep -c '^msgid ' po/tamsel.pot) texts (the first is the header)"
