#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time from a fresh
# copy of its seeds, its saved findings and, for the conversion target, the
# real tables of ../shared/corpus when that folder exists. Fails on any
# crash, leak, timeout or sanitizer report; the input that caused it is
# left in fuzz/out/<target>/.
#
#   fuzz/run.sh                  about a minute per target (what CI runs)
#   fuzz/run.sh --minutes 30     longer, by hand
#   fuzz/run.sh --seconds 10 path_fuzzer
#
# KESTRAVO_FUZZ_BUILD names the build directory (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) seconds=$(( $2 * 60 )); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then targets=(convert_fuzzer path_fuzzer message_fuzzer); fi

build=${KESTRAVO_FUZZ_BUILD:-build/fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
echo "== fuzz build"
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# The longest input each target is given: tables up to 64 KiB, paths well
# past the 80 characters that are split, message files of a few lines.
max_len() {
  case "$1" in
    convert_fuzzer) echo 65536 ;;
    path_fuzzer) echo 512 ;;
    message_fuzzer) echo 4096 ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  out=fuzz/out/$target
  rm -rf "$out"
  mkdir -p "$out/corpus"
  cp fuzz/seeds/"$target"/* "$out/corpus/"
  if [ -d fuzz/regressions/"$target" ]; then cp fuzz/regressions/"$target"/* "$out/corpus/" 2>/dev/null || true; fi
  if [ "$target" = convert_fuzzer ] && [ -d ../shared/corpus ]; then
    find ../shared/corpus -type f -iname '*.dbf' | while read -r table; do
      cp "$table" "$out/corpus/shared-$(echo "$table" | cksum | cut -d' ' -f1).dbf"
    done
  fi
  echo "== $target for ${seconds}s"
  # The virtual drives live in memory when the host offers it: much faster.
  # A run that crashed leaves its drives behind, so they go in a directory
  # of their own that is removed afterwards.
  drives=$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kestravo-fuzz-XXXXXX")
  status=0
  TMPDIR="$drives" "$build/$target" "$out/corpus" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 >"$out/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  echo "   exit $status, ${runs:-?} executions; log in $out/log"
  rm -rf "$drives"
  if [ "$status" -ne 0 ]; then
    tail -40 "$out/log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing found nothing"
