#!/usr/bin/env bash
# Converts tables with the program of this host and with another build of
# KESTRAVO (the Windows one under Wine, a cross build under QEMU), each
# table in both modes, and compares the two runs byte for byte: the exit
# code, the console and the texts. Both run in one directory, so that both
# name the same paths. scripts/windows.sh and scripts/architectures.sh call
# it.
#
#   bash scripts/compare_corpus.sh [OPTION...] HOST_PROGRAM -- [EMULATOR...] PROGRAM
#
#   --tables FILE      the tables to convert, each path ended by a NUL
#                      (default: every *.dbf of ../shared/corpus, sorted)
#   --one-mode DIR     tables under DIR are converted in one mode, -1 (they
#                      are read whole either way; the large sparse tables)
#   --crlf             the program ends its lines in CR LF where the host
#                      program ends them in LF (Windows)
#   --drives SETTING   KESTRAVO_DRIVES for the host program, so that it names
#                      the paths as the program does (Z=/ as under Wine)
#
# The tables are shared out among as many workers as cores (KESTRAVO_JOBS,
# or else nproc), each in a directory of its own. Every difference is
# listed with its table and mode; the exit code is 1 when there is one. Without --tables and without a corpus beside the
# project it says so and compares nothing (exit code 0). Each program's
# standard input is /dev/null.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

usage() {
  sed -n '9,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
tables_file=
one_mode=
crlf=0
drives=
while [ $# -gt 0 ]; do
  case "$1" in
    --tables) [ $# -ge 2 ] || usage; tables_file=$2; shift 2 ;;
    --one-mode) [ $# -ge 2 ] || usage; one_mode=$2; shift 2 ;;
    --crlf) crlf=1; shift ;;
    --drives) [ $# -ge 2 ] || usage; drives=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "compare_corpus.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] && [ "$2" = -- ] || usage
# The programs are run in a directory of their own: a path is made whole.
whole() {
  if [[ "$1" == */* && -e "$1" ]]; then echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; else echo "$1"; fi
}
[ -x "$1" ] || { echo "compare_corpus.sh: no host program $1" >&2; exit 2; }
host_program=$(whole "$1")
shift 2
program=()
for word in "$@"; do program+=("$(whole "$word")"); done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -z "$tables_file" ]; then
  corpus=$top/../shared/corpus
  if [ ! -d "$corpus" ]; then
    echo "compare_corpus.sh: SKIPPED: no corpus beside the project (../shared/corpus)"
    exit 0
  fi
  tables_file=$scratch/tables
  find "$corpus" -type f -iname '*.dbf' -print0 | LC_ALL=C sort -z >"$tables_file"
fi

# The host program's lines as the program ends them.
as_program() {
  if [ "$crlf" = 1 ]; then perl -pe 's/\n/\r\n/g' "$@"; else cat "$@"; fi
}

host_run=("$host_program")
if [ -n "$drives" ]; then host_run=(env KESTRAVO_DRIVES="$drives" "$host_program"); fi

# Runs $2 and on in the run directory $run on t.dbf in mode $mode and keeps
# its exit code, console and texts under the name $1 (host or other) in
# the directory $results.
convert() {
  local who=$1 code=0 output
  shift
  (cd "$run" && "$@" t "$mode" </dev/null >"$results/$who.console" 2>&1) || code=$?
  echo "$code" >"$results/$who.code"
  for output in txt def; do
    rm -f "$results/$who.$output"
    if [ -e "$run/t.$output" ]; then mv "$run/t.$output" "$results/$who.$output"; fi
  done
}

# Compares the runs of the tables whose number, counted from 0, leaves
# $1 when divided by $2: the workers share the tables out and each has a
# directory of its own, $scratch/$1, where it runs both programs. Each
# difference is a line of $scratch/$1/differences.
compare_share() {
  local worker=$1 workers=$2 number=-1 table mode who output what
  local run=$scratch/$worker/run results=$scratch/$worker/results
  mkdir -p "$run" "$results"
  cp error.err "$run/"
  : >"$scratch/$worker/differences"
  while IFS= read -r -d '' table; do
    number=$((number + 1))
    [ $((number % workers)) = "$worker" ] || continue
    modes=(-1 -2)
    if [ -n "$one_mode" ] && [[ "$table" == "$one_mode"/* ]]; then modes=(-1); fi
    for mode in "${modes[@]}"; do
      rm -f "$run"/t.*
      ln -s "$table" "$run/t.dbf"
      convert host "${host_run[@]}"
      convert other "${program[@]}"
      for who in host other; do
        # 126 and 127: the program did not start.
        case "$(cat "$results/$who.code")" in
          126|127) echo "compare_corpus.sh: the $who program did not start: $(head -c 300 "$results/$who.console")" >&2
                   return 1 ;;
        esac
      done
      what=()
      [ "$(cat "$results/host.code")" = "$(cat "$results/other.code")" ] ||
        what+=("exit code $(cat "$results/host.code") here, $(cat "$results/other.code") there")
      as_program "$results/host.console" | cmp -s - "$results/other.console" || what+=(console)
      for output in txt def; do
        if [ -e "$results/host.$output" ] || [ -e "$results/other.$output" ]; then
          { [ -e "$results/host.$output" ] && [ -e "$results/other.$output" ] &&
            as_program "$results/host.$output" | cmp -s - "$results/other.$output"; } || what+=("t.$output")
        fi
      done
      if [ ${#what[@]} -gt 0 ]; then
        if [ ! -s "$scratch/$worker/differences" ] && [[ " ${what[*]} " == *" console "* ]]; then
          { echo "compare_corpus.sh: $table $mode: the console here and there:"
            head -c 400 "$results/host.console" | od -c | head -8
            head -c 400 "$results/other.console" | od -c | head -8; } >"$scratch/$worker/console"
        fi
        echo "$table $mode: $(IFS=,; echo "${what[*]}" | sed 's/,/, /g')" >>"$scratch/$worker/differences"
      fi
    done
  done <"$tables_file"
}

# As many workers as cores (KESTRAVO_JOBS, or else nproc): most of the time
# goes into starting Wine or QEMU.
workers=${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
count=$(tr -cd '\0' <"$tables_file" | wc -c)
if [ "$workers" -gt "$count" ]; then workers=$((count > 0 ? count : 1)); fi
declare -A worker_of=()
for ((worker = 0; worker < workers; worker++)); do
  compare_share "$worker" "$workers" &
  worker_of[$!]=$worker
done
failed=0
for pid in "${!worker_of[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || exit 1

differences=$(cat "$scratch"/*/differences)
if [ -n "$differences" ]; then
  for console in "$scratch"/*/console; do
    if [ -f "$console" ]; then cat "$console" >&2; break; fi
  done
  sed 's/^/compare_corpus.sh: differs: /' <<<"$differences" >&2
  echo "compare_corpus.sh: $(wc -l <<<"$differences") runs of $count tables differ from the host program's" >&2
  exit 1
fi
echo "$count tables: the same consoles, exit codes and texts as the host program$([ "$crlf" = 1 ] && echo ", with CR LF")"
