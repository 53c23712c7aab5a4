#!/usr/bin/env bash
# Checks the manual pages as the build fills them in from man/*.1.in
# (configured, not built, in a temporary directory for a prefix of its own):
# groff and mandoc find nothing to warn about, every section a user looks for
# is there, the version is the project's, the date the last commit's (or
# SOURCE_DATE_EPOCH's), FILES names the message file under the prefix, no
# placeholder is left, and the SYNOPSIS is the usage line of the help screen.
# Then scripts/docs_check.py checks the facts that the manual page, the guide
# and the Windows README.txt copy from the code (exit codes, the signals that
# clean up, type codes, the lists of types, the texts of failures) and runs
# the examples of the guide and the README against the program:
# KESTRAVO_PROGRAM, else build/release/kestravo, else one built here.
# A linter that is not installed is skipped with a message (Debian packages
# groff-base and mandoc), or fails the test when KESTRAVO_WERROR=1 (as CI
# sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/opt/kestravo-man-test
cmake -S . -B "$work" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >"$work.log" 2>&1 ||
  { cat "$work.log"; rm -f "$work.log"; echo "man_test: cmake could not configure the build" >&2; exit 1; }
rm -f "$work.log"
page=$work/kestravo.1
failed=0
linters=()

fail() {
  echo "man_test: $*" >&2
  failed=1
}
missing() {
  if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then
    fail "$1 is not installed (Debian package $2)"
  else
    echo "man_test: $1 is not installed (Debian package $2); its lint is skipped"
  fi
}

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "groff -man -ww -z warns:"$'\n'"$warnings"
  linters+=(groff)
else
  missing groff groff-base
fi

if command -v mandoc >/dev/null; then
  warnings=$(mandoc -T lint "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "mandoc -T lint warns:"$'\n'"$warnings"
  linters+=(mandoc)
else
  missing mandoc mandoc
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS ENVIRONMENT FILES "DOS PATHS" EXAMPLES BUGS \
  "SEE ALSO"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || fail "no section $section"
done

version=$(sed -n 's/^project(kestravo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)
else
  date=$(git log -1 --format=%cs 2>/dev/null) || date='[0-9-]*'
fi
grep -q "^\.TH KESTRAVO 1 $date \"kestravo $version\" " "$page" ||
  fail ".TH does not name date $date and version $version: $(head -1 "$page")"
grep -n "@[A-Z_]*@" "$page" && fail "placeholders are left in the page"
grep -qx "\.I ${prefix//-/\\\\-}/share/kestravo/error\.err" "$page" ||
  fail "FILES does not name $prefix/share/kestravo/error.err"

# The help screen writes "\n\n\n USAGE:  kestravo ..." in one of conv/*.cc.
sources=()
for source in conv/*.cc; do [[ $source == *_test.cc ]] || sources+=("$source"); done
usage=$(sed -n 's/.*USAGE:  \(kestravo [^"]*\)".*/\1/p' "${sources[@]}")
[ -n "$usage" ] || fail "no usage line found in conv/*.cc"
if command -v mandoc >/dev/null; then
  synopsis=$(mandoc -T ascii "$page" | col -b | sed -n '/^SYNOPSIS/{n;p;}' | sed 's/^ *//')
elif command -v groff >/dev/null; then
  synopsis=$(groff -man -T ascii -P -cbou "$page" 2>/dev/null | sed -n '/^SYNOPSIS/{n;p;}' | sed 's/^ *//')
else
  synopsis=$usage
fi
[ "$synopsis" = "$usage" ] || fail "SYNOPSIS reads '$synopsis', the help screen '$usage'"

grep -q "^\.IR\? ${prefix//-/\\\\-}/share/doc/kestravo/docs/guide\.md" "$page" ||
  fail "SEE ALSO does not name $prefix/share/doc/kestravo/docs/guide.md"

# The page of kestravo-tree: lint, its sections, the version and date, SEE
# ALSO, and every option of its help in its OPTIONS.
tree_page=$work/kestravo-tree.1
for linter in "${linters[@]}"; do
  case $linter in
    groff) warnings=$(groff -man -ww -z "$tree_page" 2>&1) || true ;;
    mandoc) warnings=$(mandoc -T lint "$tree_page" 2>&1) || true ;;
  esac
  [ -z "$warnings" ] || fail "$linter warns of kestravo-tree.1:"$'\n'"$warnings"
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS REPORT "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$tree_page" || fail "kestravo-tree.1 has no section $section"
done
grep -q "^\.TH KESTRAVO\\\\-TREE 1 $date \"kestravo $version\" " "$tree_page" ||
  fail "kestravo-tree.1's .TH does not name date $date and version $version: $(head -1 "$tree_page")"
grep -n "@[A-Z_]*@" "$tree_page" && fail "placeholders are left in kestravo-tree.1"
grep -q "^\.IR\? ${prefix//-/\\\\-}/share/doc/kestravo/docs/guide\.md" "$tree_page" ||
  fail "kestravo-tree.1's SEE ALSO does not name $prefix/share/doc/kestravo/docs/guide.md"
for option in $(sed -n 's/^ *"  \(-[0-9a-z]\), \(--[a-z-]*\).*/\1 \2/p; s/^ *"      \(--[a-z-]*\).*/\1/p' \
  tree/tree_command_line.cc); do
  grep -q "^\.BR\? .*${option//-/\\\\-}\b" "$tree_page" || fail "kestravo-tree.1's OPTIONS miss $option"
done
# Every exit code of tree/tree_command_line.h, and 12, has its entry in
# EXIT STATUS and its place in the help's "Exit status:".
exit_codes=$(sed -n 's/^constexpr int TREE_EXIT_[A-Z]* = \([0-9]*\);.*/\1/p' tree/tree_command_line.h)
[ -n "$exit_codes" ] || fail "no exit codes found in tree/tree_command_line.h"
status_section=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$tree_page")
help_status=$(sed -n '/"Exit status:/,/;$/p' tree/tree_command_line.cc)
for code in $exit_codes 12; do
  grep -qx "\.B $code" <<<"$status_section" || fail "kestravo-tree.1's EXIT STATUS has no entry for $code"
  grep -q "[\" ;]$code [a-z]" <<<"$help_status" || fail "kestravo-tree --help does not give the exit code $code"
done

program=${KESTRAVO_PROGRAM:-build/release/kestravo}
if [ ! -x "$program" ]; then
  cmake --build "$work" -j"$(nproc 2>/dev/null || echo 2)" --target kestravo >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the program could not be built"; }
  program=$work/kestravo
fi
if ! command -v python3 >/dev/null; then
  if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then fail "python3 is not installed (Debian package python3)"
  else echo "man_test: python3 is not installed (Debian package python3); the documents' facts are not checked"; fi
elif [ -x "$program" ]; then
  python3 scripts/docs_check.py "$page" "$program" || failed=1
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "man_test: the manual page passed (sections, date, FILES, SEE ALSO, SYNOPSIS; lint: ${linters[*]:-none})"
