#!/usr/bin/env bash
# Builds the program alone, as a packager would (-DBUILD_TESTING=OFF, with
# GoogleTest ruled out), in a fresh directory configured for /usr/local,
# installs it with `cmake --install --prefix` into another prefix and checks
# what is there: the files, a manual page that names the message file under
# that prefix, and a bash completion that bash-completion loads from there
# and that completes tables, options and the quoted help option. An install
# into a staging DESTDIR names the prefix, not the staging directory.
# Without bash-completion its loader is not tried (the test fails instead
# when KESTRAVO_WERROR=1, as CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "install_test: FAILED: $*" >&2
  failed=1
}
stop() {
  echo "install_test: FAILED: $*" >&2
  exit 1
}
# A path as the manual page sets it in roff.
roff_path() {
  printf '%s' "${1//-/\\-}"
}

echo "== building the program alone"
build=$work/build
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_INSTALL_PREFIX=/usr/local >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; stop "cmake could not configure a build without GoogleTest"; }
cmake --build "$build" -j"${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}" >>"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; stop "the build failed"; }
[ -x "$build/kestravo" ] || stop "the build made no kestravo"
[ ! -e "$build/kestravo_tests" ] || fail "the build without tests made kestravo_tests"

echo "== cmake --install --prefix"
prefix=$work/pre-fix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; stop "cmake --install failed"; }
expected_files="bin/kestravo
bin/kestravo-tree
share/bash-completion/completions/kestravo
share/bash-completion/completions/kestravo-tree
share/doc/kestravo/LICENSE
share/doc/kestravo/README.md
share/doc/kestravo/changelog.gz
share/doc/kestravo/copyright
share/doc/kestravo/docs/guide.md
share/kestravo/error.err
share/man/man1/kestravo-tree.1.gz
share/man/man1/kestravo.1.gz"
files=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$files" = "$expected_files" ] || fail "the prefix holds"$'\n'"$files"$'\n'"instead of"$'\n'"$expected_files"
manifest=$(sed "s|^$prefix/||" "$build/install_manifest.txt" | sort)
[ "$manifest" = "$expected_files" ] || fail "install_manifest.txt lists"$'\n'"$manifest"
cmp -s "$prefix/share/kestravo/error.err" error.err || fail "the installed error.err is not the repository's"
page=$(gzip -dc "$prefix/share/man/man1/kestravo.1.gz")
grep -qxF ".I $(roff_path "$prefix")/share/kestravo/error.err" <<<"$page" ||
  fail "the manual page does not name $prefix/share/kestravo/error.err"
grep -qxF ".I $(roff_path "$prefix/share/bash-completion/completions/kestravo")" <<<"$page" ||
  fail "the manual page does not name the installed completion"
if grep -q "/usr/local\|@[A-Z_]*@" <<<"$page"; then fail "the manual page names /usr/local or keeps a placeholder"; fi

echo "== DESTDIR"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/kestravo >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; stop "cmake --install with DESTDIR failed"; }
staged_page=$stage/opt/kestravo/share/man/man1/kestravo.1.gz
[ -f "$staged_page" ] || stop "no manual page under DESTDIR/opt/kestravo"
gzip -dc "$staged_page" | grep -qxF ".I $(roff_path /opt/kestravo)/share/kestravo/error.err" ||
  fail "the staged manual page does not name /opt/kestravo/share/kestravo/error.err"

echo "== the bash completion"
completion=$prefix/share/bash-completion/completions/kestravo
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  # bash-completion loads a command's completion on first use from
  # share/bash-completion/completions of each directory of XDG_DATA_DIRS.
  loaded=$(XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c \
    "source '$loader' && __load_completion kestravo && complete -p kestravo" 2>&1) || true
  [ "$loaded" = "complete -F _kestravo kestravo" ] ||
    fail "bash-completion did not load the completion from $prefix: $loaded"
elif [ "${KESTRAVO_WERROR:-0}" = 1 ]; then
  fail "bash-completion is not installed (Debian package bash-completion)"
else
  echo "install_test: bash-completion is not installed; its loader is not tried"
fi

# The words bash offers for a command line that ends where TAB is pressed,
# one a line, sorted: "kestravo customer " completes a third word.
tables=$work/tables
mkdir -p "$tables/sub"
touch "$tables/customer.dbf" "$tables/Orders.DBF" "$tables/notes.txt" "$tables/-x" "$tables/sub/inner.Dbf"
offered() {
  (cd "$tables" && bash --norc --noprofile -c '
    source "$1" || exit 1
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2 COMP_POINT=${#2}
    _kestravo kestravo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' completion "$completion" "$1")
}
cases=(
  "kestravo |Orders.DBF customer.dbf sub"
  "kestravo c|customer.dbf"
  "kestravo sub/|sub/inner.Dbf"
  "kestravo n|"
  "kestravo -|'-?'"
  "kestravo customer |-1 -2"
  "kestravo customer -|-1 -2"
  "kestravo customer -2|-2"
  "kestravo customer -2 |"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expected=${entry#*|}
  got=$(offered "$line" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || fail "'$line' + TAB offers '$got', not '$expected'"
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "install_test: passed (a build without GoogleTest, the prefix's manual page, the completion)"
