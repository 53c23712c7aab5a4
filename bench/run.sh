#!/usr/bin/env bash
# Benchmarks KESTRAVO against a plain copy of the same table, side by side,
# and against the general dBASE dumpers Debian packages, when installed.
#
#   bash bench/run.sh                     # the three shapes, 10M, 100M and 1G tables, 5 runs each
#   bash bench/run.sh --sizes 10M,100M --runs 7 --shapes short
#   bash bench/run.sh --sizes 100M --shapes tiny
#   bash bench/run.sh --smoke             # 1M tables, 1 run: the pipeline only
#   bash bench/run.sh --program build/i386/kestravo   # another build (scripts/architectures.sh)
#
# Builds the program in Release mode into build/bench (or takes the one
# --program names), makes each table (of the wide shape, 423-byte records,
# of the short one, 203-byte records, and of the tiny one, 10-byte records
# of two fields) in a temporary directory,
# converts it once under /usr/bin/time -v for its peak memory and a check
# of the output, then times, alternately,
# `kestravo TABLE` (or with -2), `cat TABLE > COPY` and `cat TABLE >
# /dev/null`, and then the peers pgdbf and dbview (each writing to a file)
# that are installed. Prints the medians, the ratios kestravo / copy and
# peer / kestravo, the MiB/s and the peak memory, then the goal checks.
# Exit code: 0 all goals met (or --smoke), 1 a goal missed, 2 the program,
# a peer or the benchmark itself failed.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
bench="$repo/bench"
build="$repo/build/bench"
program="$build/kestravo"
sizes=10M,100M,1G
shapes=wide,short,tiny
runs=5
is_smoke=0
parent=${TMPDIR:-/tmp}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  echo "Options: --sizes LIST (K, M, G = 1024, 1024², 1024³), --shapes LIST (wide, short, tiny),"
  echo "--runs N, --dir PARENT (where the temporary directory goes; default \$TMPDIR or /tmp),"
  echo "--program PATH (a program built already: not built here), --smoke."
}

fail() {
  echo "bench: $*" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) [ $# -ge 2 ] || fail "--sizes needs a list such as 10M,100M"; sizes=$2; shift 2 ;;
    --shapes) [ $# -ge 2 ] || fail "--shapes needs a list such as wide,short"; shapes=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || fail "--runs needs a number"; runs=$2; shift 2 ;;
    --dir) [ $# -ge 2 ] || fail "--dir needs a directory"; parent=$2; shift 2 ;;
    --program) [ $# -ge 2 ] && [ -x "$2" ] || fail "--program needs a program"; program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --smoke) is_smoke=1; sizes=1M; runs=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
case "$runs" in
  ''|*[!0-9]*|0) fail "--runs must be a whole number above 0, not '$runs'" ;;
esac

command -v python3 >/dev/null || fail "python3 is missing (Debian package python3)"
# Every size is checked before anything is built or made.
declare -A size_bytes
IFS=, read -r -a size_list <<<"$sizes"
[ ${#size_list[@]} -gt 0 ] || fail "--sizes needs a list such as 10M,100M"
for size in "${size_list[@]}"; do
  [ -n "$size" ] || fail "--sizes has an empty entry: '$sizes'"
  size_bytes[$size]=$(python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import make_table
try:
    print(make_table.parse_size(sys.argv[2]))
except Exception:
    sys.exit(1)' "$bench" "$size") || fail "not a size: '$size' (a number, or with K, M or G)"
done
IFS=, read -r -a shape_list <<<"$shapes"
[ ${#shape_list[@]} -gt 0 ] || fail "--shapes needs a list such as wide,short"
for shape in "${shape_list[@]}"; do
  case "$shape" in
    wide|short|tiny) ;;
    *) fail "not a shape: '$shape' (wide, short or tiny)" ;;
  esac
done
command -v cmake >/dev/null || fail "cmake is missing (Debian package cmake)"
if [ ! -x /usr/bin/time ] || ! /usr/bin/time -v true 2>/dev/null; then
  fail "/usr/bin/time (GNU time, with -v) is missing; install the Debian package 'time'"
fi
[ -d "$parent" ] || fail "no directory $parent"
# The peers: general dBASE dumpers, timed when installed.
peers=()
for peer in pgdbf dbview; do
  if command -v "$peer" >/dev/null; then
    peers+=("$peer")
  else
    echo "== $peer is not installed (Debian package $peer): its figures are left out"
  fi
done

mkdir -p "$build"
if [ "$program" != "$build/kestravo" ]; then
  echo "== the program: $program"
else
  echo "== building kestravo (Release) in build/bench"
  if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
         cmake --build "$build" --target kestravo -j2; } >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    fail "the build failed"
  fi
fi
[ -x "$program" ] || fail "the build made no $program"

work=$(mktemp -d "$parent/kvbXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The program reaches its files through DOS paths: the directory must stay
# within 65 characters and the full path of a file within 80.
if [ ${#work} -gt 60 ]; then
  fail "the work directory $work is too long for a DOS path; give a shorter --dir"
fi
cp "$repo/error.err" "$work/error.err"
cd "$work"

results="$work/results.tsv"
memory="$work/memory.tsv"
sizes_file="$work/sizes.tsv"
: >"$results"
: >"$memory"
: >"$sizes_file"
timelog="$work/time.log"
table=bench.dbf
memo=bench.dbt
copy=copy.dbf
peer_output=peer.out
console=console.txt

# Runs one command with its output in $3, and appends "$1 $2 seconds" (the
# label is "shape size", the tool kestravo, kestravo-2, copy, null or a
# peer) to the results. Returns the command's status.
timed() {
  local label=$1 tool=$2 output=$3 status=0 start end
  shift 3
  start=$EPOCHREALTIME
  "$@" >"$output" || status=$?
  end=$EPOCHREALTIME
  echo "$label $tool $(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.6f", e - s}')" >>"$results"
  return "$status"
}

# Runs kestravo once under /usr/bin/time -v, untimed, and appends "shape size
# mode rss_kib" to the memory figures. Returns kestravo's status.
measure_memory() {
  local label=$1 status=0 rss
  shift
  /usr/bin/time -v -o "$timelog" "$@" >"$console" || status=$?
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$timelog")
  echo "$label ${rss:-0}" >>"$memory"
  return "$status"
}

remove_outputs() {
  rm -f bench.txt bench.def "$copy" "$console" "$peer_output"
}

# The command line of a peer for the table: pgdbf with the memo file, as it
# refuses a table with memo fields without one, and dbview in browse mode
# (one line per record).
peer_command() {
  case "$1" in
    pgdbf) echo pgdbf -m "$memo" "$table" ;;
    dbview) echo dbview -b "$table" ;;
  esac
}

# Checks one conversion: exit code, the outputs there with the right number of
# lines, and the console ending in the last record number and two line ends.
check_conversion() {
  local status=$1 mode=$2 records=$3 expected lines last
  [ "$status" -eq 0 ] || { cat "$console" >&2; fail "kestravo $table (mode $mode) ended with exit code $status"; }
  [ -s bench.txt ] || fail "kestravo $table (mode $mode) wrote no bench.txt"
  if [ "$mode" = 2 ]; then
    [ -s bench.def ] || fail "kestravo $table -2 wrote no bench.def"
  elif [ -e bench.def ]; then
    fail "kestravo $table wrote a bench.def in one-file mode"
  fi
  expected=$(python3 "$bench/check_table.py" "$table" --lines "$mode")
  lines=$(wc -l <bench.txt)
  [ "$lines" -eq "$expected" ] || fail "bench.txt of mode $mode has $lines lines, $expected expected"
  if [ "$records" -gt 0 ]; then
    last=$((records - 1))
    expected=$(printf '\r%d\n\n' "$last" | od -An -c | tr -s ' ')
    lines=$(tail -c $((${#last} + 3)) "$console" | od -An -c | tr -s ' ')
    [ "$lines" = "$expected" ] || fail "the console of mode $mode does not end with the last record number"
  fi
}

# Every shape at every size, the shapes one after the other.
labels=()
for shape in "${shape_list[@]}"; do
  for size in "${size_list[@]}"; do labels+=("$shape $size"); done
done
for label in "${labels[@]}"; do
  read -r shape size <<<"$label"
  bytes=${size_bytes[$size]}
  # The table, its copy and the converted text (a little longer than the table).
  needed_kib=$((bytes / 1024 * 32 / 10 + 65536))
  free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
  if [ "$free_kib" -lt "$needed_kib" ]; then
    fail "a $size table needs about $((needed_kib / 1024)) MiB free in $parent, only $((free_kib / 1024)) MiB are free"
  fi

  echo "== $label: making the table"
  python3 "$bench/make_table.py" "$table" --size "$size" --shape "$shape" --memo-file "$memo"
  if [ "$is_smoke" = 1 ]; then
    python3 "$bench/check_table.py" "$table" || fail "the generated table does not hold together"
  fi
  records=$(python3 -c 'import struct, sys; print(struct.unpack_from("<I", open(sys.argv[1], "rb").read(8), 4)[0])' "$table")
  table_bytes=$(stat -c %s "$table")
  echo "$label $table_bytes" >>"$sizes_file"
  cat "$table" >/dev/null   # into the page cache before the first timed run

  for mode in 1 2; do
    option=()
    tool=kestravo
    if [ "$mode" = 2 ]; then option=(-2); tool=kestravo-2; fi
    echo "== $label, mode $mode: $runs alternating run(s) of kestravo, copy, null"
    remove_outputs
    status=0
    measure_memory "$label $mode" "$program" "$table" "${option[@]}" || status=$?
    check_conversion "$status" "$mode" "$records"
    for ((run = 1; run <= runs; run++)); do
      remove_outputs
      status=0
      timed "$label" "$tool" "$console" "$program" "$table" "${option[@]}" || status=$?
      [ "$status" -eq 0 ] || check_conversion "$status" "$mode" "$records"
      remove_outputs
      timed "$label" copy "$copy" cat "$table" || fail "cat $table > $copy failed"
      remove_outputs
      timed "$label" null /dev/null cat "$table" || fail "cat $table > /dev/null failed"
    done
  done

  for peer in "${peers[@]}"; do
    echo "== $label: $runs run(s) of $peer"
    read -r -a command <<<"$(peer_command "$peer")"
    for ((run = 1; run <= runs; run++)); do
      remove_outputs
      status=0
      timed "$label" "$peer" "$peer_output" "${command[@]}" 2>"$console" || status=$?
      if [ "$status" -ne 0 ] || [ ! -s "$peer_output" ]; then
        cat "$console" >&2
        fail "${command[*]} ended with exit code $status and wrote $(stat -c %s "$peer_output") bytes"
      fi
    done
  done
  remove_outputs
  rm -f "$table" "$memo"
done

echo
goal_options=()
[ "$is_smoke" = 1 ] && goal_options=(--report-only)
peer_options=()
for peer in pgdbf dbview; do
  [[ " ${peers[*]} " == *" $peer "* ]] || peer_options+=(--missing "$peer")
done
# The raw figures of the last run stay beside the program.
cp "$results" "$memory" "$sizes_file" "$build/"
python3 "$bench/report.py" "$results" "$memory" "$sizes_file" --runs "$runs" "${goal_options[@]}" "${peer_options[@]}"
