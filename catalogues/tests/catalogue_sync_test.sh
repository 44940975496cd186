#!/usr/bin/env bash
# A catalogue holds exactly the texts its template has: it fails when a text of the code has no
# translation (new, or changed in the code) or when the catalogue keeps one the code no longer
# looks up, and says how to bring the catalogue up to date.
#   catalogue_sync_test.sh TEMPLATE.pot CATALOGUE.po
set -euo pipefail
template="$1"
catalogue="$2"
work="$(mktemp -d /tmp/qq-catalogue-XXXXXX)"
trap 'rm -rf "$work"' EXIT

msgfmt --check --statistics -o /dev/null "$catalogue"

# Merged without guessing ("fuzzy" matches would hide a changed text): texts of the template
# the catalogue lacks come out untranslated, texts only the catalogue has come out obsolete.
msgmerge --quiet --no-fuzzy-matching --no-wrap -o "$work/merged.po" "$catalogue" "$template"
msgattrib --untranslated --no-obsolete --no-wrap "$work/merged.po" | grep '^msgid ' |
  grep -v '^msgid ""$' >"$work/missing" || true
msgattrib --only-obsolete --no-wrap "$work/merged.po" | grep '^#~ msgid ' >"$work/unused" || true
msgattrib --only-fuzzy --no-obsolete --no-wrap "$work/merged.po" | grep '^msgid ' |
  grep -v '^msgid ""$' >"$work/fuzzy" || true

status=0
if [[ -s "$work/missing" ]]; then
  echo "FAIL: $catalogue has no translation of these texts of the code:"
  sed 's/^/  /' "$work/missing"
  status=1
fi
if [[ -s "$work/unused" ]]; then
  echo "FAIL: $catalogue keeps texts the code no longer uses:"
  sed 's/^#~ /  /' "$work/unused"
  status=1
fi
if [[ -s "$work/fuzzy" ]]; then
  echo "FAIL: $catalogue has fuzzy entries, which the program does not use:"
  sed 's/^/  /' "$work/fuzzy"
  status=1
fi
if [[ "$status" -ne 0 ]]; then
  cat <<HELP
To bring it up to date:
  msgmerge --update --no-fuzzy-matching --backup=none $catalogue $template
then translate the entries with an empty msgstr, delete the obsolete ones (lines starting
"#~") and check with
  msgfmt --check --statistics -o /dev/null $catalogue
HELP
fi
exit "$status"
