#!/usr/bin/env bash
# What the suite reaches: builds the program and the tests with clang's
# source-based coverage, runs the whole suite (each GoogleTest case a ctest
# entry, several at a time), and prints the line and branch coverage of
# every file of conv/, lib/, platform/ and tree/. The HTML report, with the count
# of each line and of each side of each branch, is build/coverage/html/
# (index.html); the table is build/coverage/summary.txt too. It reports
# and gates nothing: the exit code is 0 when the build and the report were
# made, whatever the tests gave (their log is build/coverage/ctest.log).
#
# Source-based coverage rather than gcov with gcovr: its counts are of the
# source as written (each condition of an && or || a branch of its own),
# whatever the optimiser made of the code; llvm-cov itself gives the table
# and the HTML, where gcov needs gcovr besides; and LLVM_PROFILE_FILE puts
# the profile of each process (%p) where every run can write it, the
# program run as the user nobody too, where gcov writes its .gcda files
# into the build directory, which that user may not reach. Everything
# comes with Debian 12's clang 14 and llvm. The child of a death test,
# forked without exec, adds its profile to its parent's file, and the
# merge reads both.
#
# The tests that run the program under a resource limit (ProgramUnderLimit)
# skip: the profile's own writing at the end of the run breaks the limit.
# KESTRAVO_COVERAGE=1, set here, tells them. The profiles are written into
# a temporary directory that every user may write, since some tests run the
# program as the user nobody.
#
# As root it first installs the Debian packages that are missing
# (scripts/prerequisites.sh, the "coverage" list). KESTRAVO_JOBS=N runs N
# builds and tests at a time (6 unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prerequisites.sh
require_packages coverage
jobs=${KESTRAVO_JOBS:-6}
out=build/coverage
build=$out/build

profiles=$(mktemp -d "${TMPDIR:-/tmp}/kestravo-coverage.XXXXXX")
trap 'rm -rf "$profiles"' EXIT
chmod 1777 "$profiles"

# KESTRAVO_COVERAGE: the virtual drives' exit, which the death tests take,
# writes the profile that std::_Exit would not.
flags="-fprofile-instr-generate -fcoverage-mapping"
defines="-DKESTRAVO_COVERAGE"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS="$flags $defines" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$jobs"

echo "== running the suite (log: $out/ctest.log)"
rm -f "$out/summary.txt"
tests_result=0
LLVM_PROFILE_FILE="$profiles/%p.profraw" KESTRAVO_COVERAGE=1 \
  ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$out/ctest.log" 2>&1 || tests_result=$?
tail -n 3 "$out/ctest.log"
if [ "$tests_result" -ne 0 ]; then echo "== some tests failed; the figures are of the suite as it ran"; fi

# A run that a test ends with SIGKILL writes no profile, and one under a
# limit on the size of its files writes a profile cut short, which the
# merge leaves out.
find "$profiles" -name '*.profraw' >"$profiles/list"
llvm-profdata merge -sparse -failure-mode=all -f "$profiles/list" -o "$out/suite.profdata" 2>"$out/merge.log"
echo "== $(wc -l <"$profiles/list") profiles merged, $(grep -c 'warning:' "$out/merge.log") of them unreadable"

# The two programs and the test binary, which holds the libraries too; the
# copies of a program that tests start elsewhere count as that program.
objects=("$build/kestravo" -object "$build/kestravo-tree" -object "$build/kestravo_tests")
# Only the code of the four folders; their tests and test-only helpers not.
# (clang names a file's local functions after the file's name alone: the
# helpers of the two output_file_test.cc meet, and llvm-cov warns of
# "mismatched data"; no measured file is among them.)
not_measured='(_test\.cc|test_host\.(h|cc)|virtual_drives\.(h|cc)|test_table\.h|other_user\.h)$'
sources=("$PWD/conv" "$PWD/lib" "$PWD/platform" "$PWD/tree")
llvm-cov export -summary-only -instr-profile "$out/suite.profdata" -ignore-filename-regex="$not_measured" \
  "${objects[@]}" "${sources[@]}" >"$out/summary.json"
python3 - "$PWD/" "$out/summary.json" <<'EOF' | tee "$out/summary.txt"
import json, sys
root, data = sys.argv[1], json.load(open(sys.argv[2]))["data"][0]
def row(name, s):
    lines, branches = s["lines"], s["branches"]
    def cell(c):
        share = 100.0 * c["covered"] / c["count"] if c["count"] else 100.0
        return "%6.1f %% %5d" % (share, c["count"] - c["covered"])
    print("%-36s %s   %s" % (name, cell(lines), cell(branches)))
print("%-36s %16s   %16s" % ("file", "lines  unseen", "branches  unseen"))
for f in sorted(data["files"], key=lambda f: f["filename"]):
    row(f["filename"].replace(root, ""), f["summary"])
row("all", data["totals"])
EOF

rm -rf "$out/html"
llvm-cov show -format=html -output-dir="$out/html" -show-branches=count -show-line-counts-or-regions \
  -instr-profile "$out/suite.profdata" -ignore-filename-regex="$not_measured" "${objects[@]}" "${sources[@]}"
echo "== the HTML report: $out/html/index.html"
echo "== the unseen branches of one file, as text:"
echo "   llvm-cov show -show-branches=count -instr-profile $out/suite.profdata ${objects[*]} FILE | grep -B3 ': 0'"
