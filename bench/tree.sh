#!/usr/bin/env bash
# Benchmarks kestravo-tree against the guide's loop of kestravo over a tree,
#   find . -iname '*.dbf' -type f -exec kestravo {} -2 \;
# on a tree of many small tables the benchmark makes, with -j of the
# processors and with -j 1; then on one large table against kestravo on it;
# and the peak memory of each under /usr/bin/time -v.
#
#   bash bench/tree.sh                     # 10,000 small tables, a 1G table, 3 runs each
#   bash bench/tree.sh --tables 2000 --big 100M --runs 5
#   bash bench/tree.sh --smoke             # 200 tables, a 10M table, 1 run
#   bash bench/tree.sh --programs build/release   # kestravo and kestravo-tree built already
#
# Builds both programs in Release mode into build/bench (or takes them from
# --programs DIR). Each run of the loop converts a fresh copy of the tree
# (the copy is not timed), each run of kestravo-tree a fresh TARGET. Prints
# the medians, the ratios and the peak memory, then the goal checks: the
# tree with -j of the processors at least 6 times as fast as the loop (on 8
# processors or more), with -j 1 no slower than the loop, and the large
# table within 5 % of kestravo's time. Exit code: 0 every goal met (or
# --smoke), 1 a goal missed, 2 the programs or the benchmark failed.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/bench"
programs=$build
tables=10000
big=1G
runs=3
is_smoke=0
parent=${TMPDIR:-/tmp}

fail() {
  echo "bench: $*" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --tables) [ $# -ge 2 ] || fail "--tables needs a number"; tables=$2; shift 2 ;;
    --big) [ $# -ge 2 ] || fail "--big needs a size such as 1G"; big=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || fail "--runs needs a number"; runs=$2; shift 2 ;;
    --dir) [ $# -ge 2 ] || fail "--dir needs a directory"; parent=$2; shift 2 ;;
    --programs) [ $# -ge 2 ] && [ -d "$2" ] || fail "--programs needs a directory"; programs=$(cd "$2" && pwd); shift 2 ;;
    --smoke) is_smoke=1; tables=200; big=10M; runs=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) fail "unknown option $1 (see --help)" ;;
  esac
done
for number in "$tables" "$runs"; do
  case "$number" in ''|*[!0-9]*|0) fail "not a whole number above 0: '$number'" ;; esac
done
command -v python3 >/dev/null || fail "python3 is missing (Debian package python3)"
/usr/bin/time -v true 2>/dev/null || fail "/usr/bin/time (GNU time, with -v) is missing (Debian package time)"

if [ "$programs" = "$build" ]; then
  echo "== building kestravo and kestravo-tree (Release) in build/bench"
  mkdir -p "$build"
  { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    cmake --build "$build" --target kestravo kestravo-tree -j"${KESTRAVO_JOBS:-2}"; } >"$build/tree-build.log" 2>&1 ||
    { cat "$build/tree-build.log" >&2; fail "the build failed"; }
fi
kestravo=$programs/kestravo
tree=$programs/kestravo-tree
[ -x "$kestravo" ] && [ -x "$tree" ] || fail "no kestravo and kestravo-tree in $programs"
processors=$(nproc)

work=$(mktemp -d "$parent/kvtXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp "$repo/error.err" "$work/error.err"
cd "$work"

echo "== making $tables small tables in $(( (tables + 99) / 100 )) folders, and a $big table"
python3 - "$tables" <<'EOF'
import os, struct, sys
count = int(sys.argv[1])
fields = [(b"CODE", b"C", 10, 0), (b"NAME", b"C", 30, 0), (b"AMOUNT", b"N", 10, 2), (b"SINCE", b"D", 8, 0)]
record_length = 1 + sum(f[2] for f in fields)
for index in range(count):
    records = 5 + index % 40
    header_length = 32 + 32 * len(fields) + 1
    out = struct.pack("<BBBBIHH20x", 3, 124, 3, 15, records, header_length, record_length)
    for name, kind, length, decimals in fields:
        out += name.ljust(11, b"\0") + kind + b"\0" * 4 + bytes([length, decimals]) + b"\0" * 14
    out += b"\r"
    for row in range(records):
        out += b" " + b"C%09d" % (index * 100 + row) + (b"name %d" % row).ljust(30) + b"%10.2f" % (row * 1.5) + b"20240315"
    out += b"\x1a"
    folder = "tree/%s%02d" % ("Folder" if index % 2 else "folder", index // 100)
    os.makedirs(folder, exist_ok=True)
    name = ("T%05d.DBF" if index % 3 == 0 else "t%05d.dbf") % index
    with open(os.path.join(folder, name), "wb") as table:
        table.write(out)
EOF
mkdir big
python3 "$repo/bench/make_table.py" big/big.dbf --size "$big"
tree_bytes=$(du -sb tree | cut -f1)
echo "   the tree: $tables tables, $tree_bytes bytes; the table: $(stat -c %s big/big.dbf) bytes"

now() { date +%s.%N; }
# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A seconds
# Times one command (its output to the null device) into the list $1; the
# command runs in the current directory.
timed() {
  local name=$1 start status=0
  shift
  start=$(now)
  "$@" >/dev/null 2>&1 || status=$?
  seconds[$name]+="$(echo "$(now) - $start" | bc -l) "
  return $status
}
loop() { (cd loop && find . -iname '*.dbf' -type f -exec "$kestravo" {} -2 \;); }

for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs"
  rm -rf loop && cp -r tree loop && cp error.err loop/
  timed loop loop || true
  rm -rf out && timed tree_all "$tree" -2 -q -j "$processors" tree out || fail "kestravo-tree -j $processors failed"
  rm -rf out && timed tree_one "$tree" -2 -q -j 1 tree out || fail "kestravo-tree -j 1 failed"
  rm -f big/big.txt big/big.def && cp error.err big/
  cd big
  timed big_kestravo "$kestravo" big.dbf -2 || fail "kestravo on the large table failed"
  cd ..
  rm -f big/error.err
  rm -rf bigout && timed big_tree "$tree" -2 -q -j 1 big bigout || fail "kestravo-tree on the large table failed"
done
cmp -s big/big.txt bigout/big.txt && cmp -s big/big.def bigout/big.def || fail "the large table's texts differ"
for table in $(cd tree && find . -name '*.[dD][bB][fF]' | head -50); do
  stem=${table%.*}
  cmp -s "loop/$stem.txt" "out/$stem.txt" || fail "the texts of $table differ from the loop's"
done

echo "== peak memory (maximum resident set size, KiB)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
rm -rf out && memory_all=$(peak "$tree" -2 -q -j "$processors" tree out)
rm -rf out && memory_one=$(peak "$tree" -2 -q -j 1 tree out)
cp error.err big/
memory_big=$(cd big && peak "$kestravo" big.dbf -2)
rm -f big/error.err
rm -rf bigout && memory_big_tree=$(peak "$tree" -2 -q -j 1 big bigout)

m() { echo "${seconds[$1]}" | tr ' ' '\n' | grep . | median; }
loop_s=$(m loop) all_s=$(m tree_all) one_s=$(m tree_one) big_s=$(m big_kestravo) big_tree_s=$(m big_tree)
ratio() { echo "scale=2; $1 / $2" | bc -l; }
printf '%-40s %10s %12s\n' "what" "seconds" "peak KiB"
printf '%-40s %10.3f %12s\n' "find -exec kestravo ($tables tables)" "$loop_s" "-"
printf '%-40s %10.3f %12s\n' "kestravo-tree -j $processors" "$all_s" "$memory_all"
printf '%-40s %10.3f %12s\n' "kestravo-tree -j 1" "$one_s" "$memory_one"
printf '%-40s %10.3f %12s\n' "kestravo, the $big table" "$big_s" "$memory_big"
printf '%-40s %10.3f %12s\n' "kestravo-tree, the $big table" "$big_tree_s" "$memory_big_tree"
echo "   per table: loop $(echo "scale=3; 1000 * $loop_s / $tables" | bc -l) ms," \
  "tree -j $processors $(echo "scale=3; 1000 * $all_s / $tables" | bc -l) ms"
echo "   loop / tree -j $processors: $(ratio "$loop_s" "$all_s"); loop / tree -j 1: $(ratio "$loop_s" "$one_s");" \
  "large table, tree / kestravo: $(ratio "$big_tree_s" "$big_s")"

[ "$is_smoke" = 1 ] && { echo "== smoke run: the goals are not checked"; exit 0; }
missed=0
goal() {
  if [ "$1" = 1 ]; then echo "   met: $2"; else echo "   MISSED: $2"; missed=1; fi
}
echo "== goals"
if [ "$processors" -ge 8 ]; then
  goal "$(echo "$loop_s >= 6 * $all_s" | bc -l)" "-j $processors at least 6 times as fast as the loop"
else
  echo "   not checked: 6 times the loop needs 8 processors or more, here $processors"
fi
goal "$(echo "$one_s <= $loop_s" | bc -l)" "-j 1 no slower than the loop"
goal "$(echo "$big_tree_s <= 1.05 * $big_s" | bc -l)" "the large table within 5 % of kestravo's time"
exit $missed
