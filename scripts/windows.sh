#!/usr/bin/env bash
# Builds KESTRAVO as a native Windows program with MinGW-w64 and tests it
# under Wine: the whole test suite, the example table against its texts in
# examples/ with CR LF line ends, the help screen, every corpus table beside
# the project against the POSIX program's consoles, exit codes and texts
# (scripts/compare_corpus.sh), and the ZIP package (kestravo.exe and
# kestravo-tree.exe) with its Windows README.
# Wine runs in the locale C.UTF-8, whatever the caller's.
# Installs nothing: names the Debian packages that are missing.
# The program is left at build/windows/kestravo.exe, the ZIP beside it.
# KESTRAVO_JOBS sets the builds' and the tests' -j (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
strict=()
if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi

source scripts/prerequisites.sh
insist_on_packages windows

build=build/windows

# Wine names the host's files through the character set of the locale, so
# under the POSIX one it cannot reach a name such as "tâbléàü": a UTF-8
# locale of this script's own, whatever the caller's (C.UTF-8 is on every
# Debian system).
export LC_ALL=C.UTF-8
unset LANGUAGE

# A Wine prefix of this run only, removed with its server at the end. The
# build runs the tests under it too, to list them.
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# One server for the whole run: one that ends between two runs can race
# with the next start.
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

toolchain=$top/cmake/mingw-w64.cmake

echo "== GoogleTest for Windows, from /usr/src/googletest"
if [ ! -f $build/googletest/lib/cmake/GTest/GTestConfig.cmake ]; then
  cmake -S /usr/src/googletest -B $build/googletest-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$top/$build/googletest" >/dev/null
  cmake --build $build/googletest-build -j"$jobs" >/dev/null
  cmake --install $build/googletest-build >/dev/null
fi

echo "== cross build"
cmake -S . -B $build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DGTest_DIR="$top/$build/googletest/lib/cmake/GTest" "${strict[@]}" >/dev/null
cmake --build $build -j"$jobs"
exe=$top/$build/kestravo.exe

echo "== test suite under Wine"
# A case that fails is run once more before it counts: on a loaded machine
# Wine now and then fails to start a test process at all (the case fails in
# a hundredth of a second, with no output of its own).
ctest --test-dir $build -j"$jobs" --output-on-failure --repeat until-pass:2 </dev/null

crlf() { perl -pe 's/\n/\r\n/g' "$@"; }

echo "== the example table"
work=$scratch/example
mkdir -p "$work"
cp examples/customer.dbf examples/customer.dbt "$work"
crlf error.err >"$work/error.err"
crlf examples/console.txt >"$scratch/console.expected"
(cd "$work" && wine "$exe" customer </dev/null >"$scratch/console.one")
cmp "$scratch/console.one" "$scratch/console.expected"
crlf examples/one_file/customer.txt | cmp - "$work/customer.txt"
(cd "$work" && wine "$exe" customer.dbf -2 </dev/null >"$scratch/console.two")
cmp "$scratch/console.two" "$scratch/console.expected"
crlf examples/two_files/customer.def | cmp - "$work/customer.def"
crlf examples/two_files/customer.txt | cmp - "$work/customer.txt"
if ls "$work" | grep -q unfinished; then
  echo "windows.sh: a temporary output was left: $(ls "$work")" >&2
  exit 1
fi
echo "the texts and the report are the committed ones, with CR LF"

echo "== the POSIX program alone, to compare with"
cmake -S . -B $build/posix -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${strict[@]}" >/dev/null
cmake --build $build/posix -j"$jobs" --target kestravo >/dev/null
posix=$top/$build/posix/kestravo

echo "== the help screen"
# The same bytes but for the line ends and the build's date and time.
undated() { sed 's/ Compiled: .*/ Compiled:/'; }
code=0
wine "$exe" -? </dev/null >"$scratch/help.windows" || code=$?
[ "$code" = 1 ] || { echo "windows.sh: the help screen ends with $code, not 1" >&2; exit 1; }
"$posix" -? >"$scratch/help.posix" || true
cmp <(undated <"$scratch/help.windows") <(crlf "$scratch/help.posix" | undated)
echo "the help screen is the POSIX one, with CR LF"

echo "== the corpus"
# Each table in both modes, in one directory that both programs see as
# drive Z (Wine's drive for "/"): the same console, exit code and texts,
# the Windows ones with CR LF.
corpus_step="the corpus step ran"
if [ -d "$top/../shared/corpus" ]; then
  bash scripts/compare_corpus.sh --crlf --drives Z=/ "$posix" -- wine "$exe"
else
  corpus_step="the corpus step was SKIPPED: no corpus beside the project (../shared/corpus)"
  echo "$corpus_step"
fi

echo "== the ZIP"
(cd $build && cpack >/dev/null)
version=$(sed -n 's/^project(kestravo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$build/kestravo-$version-win64.zip
listing=$(cmake -E tar tf "$zip" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "LICENSE README.txt error.err kestravo-tree.exe kestravo.exe " ] || {
  echo "windows.sh: $zip holds $listing" >&2
  exit 1
}
echo "$zip: $listing"
# The README is written for Windows: CR LF on every line, and nothing of
# the POSIX host (its commands, its drive setting, its shell completion).
cmake -E chdir "$scratch" cmake -E tar xf "$top/$zip"
readme=$scratch/kestravo-$version-win64/README.txt
if [ ! -s "$readme" ] || grep -q $'[^\r]$' "$readme" || grep -q '^$' "$readme"; then
  echo "windows.sh: README.txt in the ZIP does not end every line in CR LF" >&2
  exit 1
fi
posix_words='KESTRAVO_DRIVES|\.bash\b|/dev/|/usr/|\b(export|cp|mv|rm|ls|cat|chmod|sudo|apt-get|bash|sh|man|kill|SIGINT|SIGTERM)\b'
if grep -n -E "$posix_words" "$readme" >&2; then
  echo "windows.sh: README.txt in the ZIP speaks of the POSIX host (lines above)" >&2
  exit 1
fi
echo "README.txt: CR LF line ends, no POSIX commands"

echo "== Windows build passed; $corpus_step"
