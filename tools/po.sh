#!/usr/bin/env bash
# The translators' catalogues, po/LANG.po, one a language, the English text the key of each
# message, from every text the three systems show or say:
#   tools/po.sh update   extracts the template po/dvrsetup.pot from the sources and merges it into
#                        every catalogue
#   tools/po.sh new LANG starts the catalogue of a language (gettext's name: nl, pt_PT, sr@latin)
#   tools/po.sh check    fails unless the template is what the sources give and every catalogue
#                        is merged, valid (msgfmt --check) and translated whole
# The catalogues are the languages: po/LINGUAS, which the build and msgfmt read, lists them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
pot=po/dvrsetup.pot
# Where a message comes from, by file: lines would change with every edit above them.
where=--add-location=file

# The layout's captions, as a template. Captions that hold a digit are values or the product's
# name and version ("1920X1080", "50Hz", "Ver1.0"): they read the same in every language.
layout_pot() {
  awk -v file=src/ui/Form1.layout '
    /^ *Caption = '\''/ {
      text = $0
      sub(/^ *Caption = '\''/, "", text)
      sub(/'\'' *$/, "", text)
      gsub(/'\'''\''/, "'\''", text)
      if (text ~ /[0-9]/ || text in seen) next
      seen[text] = 1
      gsub(/\\/, "\\\\", text)
      gsub(/"/, "\\\"", text)
      if (text ~ /&/) print "#. \"&&\" shows one ampersand; a single \"&\" would underline the next letter."
      printf "#: %s\nmsgid \"%s\"\nmsgstr \"\"\n\n", file, text
    }' src/ui/Form1.layout
}

template() {
  local out=$1 parts
  parts=$(mktemp -d)
  trap 'rm -rf "$parts"' RETURN
  {
    printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
    layout_pot
  } >"$parts/layout.pot"
  local sources=()
  mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' | LC_ALL=C sort)
  xgettext --language=C++ --from-code=UTF-8 -k -kTr -kN_ --add-comments=TRANSLATORS: $where \
    -o "$parts/code.pot" "${sources[@]}"
  local scripts=()
  mapfile -t scripts < <(git ls-files 'src/platform/web/site/*.js' | LC_ALL=C sort)
  if [ ${#scripts[@]} -gt 0 ]; then
    xgettext --language=JavaScript --from-code=UTF-8 -k -ktr --add-comments=TRANSLATORS: $where \
      -o "$parts/page.pot" "${scripts[@]}" 2>/dev/null || true
  fi
  # The product's name stays: the entries' Name, the AppStream name (marked translate="no").
  xgettext --language=Desktop -k -kGenericName -kComment -kKeywords $where -o "$parts/desktop.pot" \
    packaging/*.desktop.in
  xgettext --its=/usr/share/gettext/its/metainfo.its $where -o "$parts/metainfo.pot" \
    packaging/*.metainfo.xml.in
  # One template, its header without a date: the same sources give the same bytes.
  msgcat --use-first --sort-by-file $where "$parts"/*.pot |
    sed -e '/^"POT-Creation-Date:/d' >"$parts/all.pot"
  {
    cat <<'HEAD'
# The texts of dvrsetup, the English the key of each. Translations: po/LANG.po (see README.md).
# This file is made by tools/po.sh update; do not edit it.
msgid ""
msgstr ""
"Project-Id-Version: dvrsetup\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
HEAD
    # Everything after the header entry.
    awk 'started { print } /^$/ && !started { started = 1; print "" }' "$parts/all.pot"
  } >"$out"
}

# A template's messages, one a line, sorted.
messages() {
  msgcat --no-location --no-wrap --sort-output "$1" | grep -E '^(msgctxt|msgid|msgid_plural) '
}

languages() {
  local file
  for file in po/*.po; do
    basename "$file" .po
  done | LC_ALL=C sort
}

linguas() {
  echo "# The languages with a catalogue, po/NAME.po; made by tools/po.sh from the catalogues."
  languages | paste -sd ' '
}

case "${1:-}" in
  update)
    template "$pot"
    for lang in $(languages); do
      msgmerge --quiet --update --backup=none --no-fuzzy-matching $where "po/$lang.po" "$pot"
    done
    linguas >po/LINGUAS
    ;;
  new)
    lang=${2:?usage: $0 new LANG}
    [ ! -e "po/$lang.po" ] || { echo "po/$lang.po is there already" >&2; exit 1; }
    msginit --no-translator --locale="$lang.UTF-8" -i "$pot" -o "po/$lang.po"
    linguas >po/LINGUAS
    ;;
  check)
    fresh=$(mktemp -d)
    trap 'rm -rf "$fresh"' EXIT
    template "$fresh/dvrsetup.pot"
    # The messages, not the layout of the file: gettext's releases lay it out and comment it
    # each their own way.
    messages "$pot" >"$fresh/committed"
    messages "$fresh/dvrsetup.pot" >"$fresh/sources"
    if ! diff -u "$fresh/committed" "$fresh/sources" >&2; then
      echo "po/dvrsetup.pot lacks messages of the sources, or has others: run tools/po.sh update" >&2
      exit 1
    fi
    failed=0
    if [ "$(linguas)" != "$(cat po/LINGUAS)" ]; then
      echo "po/LINGUAS does not list the catalogues: run tools/po.sh update" >&2
      failed=1
    fi
    for lang in $(languages); do
      stats=$(msgfmt --check --statistics -o /dev/null "po/$lang.po" 2>&1) || {
        echo "po/$lang.po: $stats" >&2
        failed=1
        continue
      }
      # Every message of the template is in the catalogue, translated, and none is fuzzy.
      missing=$(msgcmp --use-untranslated "po/$lang.po" "$pot" 2>&1) || {
        echo "po/$lang.po lacks messages: $missing" >&2
        failed=1
      }
      case "$stats" in
        *untranslated* | *fuzzy*)
          echo "po/$lang.po: $stats" >&2
          failed=1
          ;;
      esac
    done
    exit $failed
    ;;
  *)
    echo "usage: $0 update|check" >&2
    exit 2
    ;;
esac
