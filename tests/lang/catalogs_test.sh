#!/usr/bin/env bash
# The catalogs of po/ against the code: the template holds the code's texts today, and every
# catalog translates each of them, with nothing fuzzy and nothing msgfmt --check refuses.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/update-po.sh --check
status=0
for po in po/*.po; do
  stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1) || { echo "$po: $stats"; status=1; continue; }
  case "$stats" in
    *fuzzy* | *untranslated*) echo "$po: $stats"; status=1 ;;
  esac
  msgcmp "$po" po/tamsel.pot || { echo "$po lacks texts of the template"; status=1; }
done
[ "$(ls po/*.po | wc -l)" -ge 10 ] || { echo "fewer than ten catalogs in po/"; status=1; }
exit $status
