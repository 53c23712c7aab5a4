#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time from a fresh
# copy of its seeds, its saved findings and, for the conversion target, the
# real tables of ../shared/corpus when that folder exists. The targets run
# side by side when there is a core for each (KESTRAVO_JOBS, or else
# nproc), else one after the other. Fails on any crash, leak, timeout or
# sanitizer report; the input that caused it is left in fuzz/out/<target>/.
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
jobs=${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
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

# Runs one target from a fresh copy of its seeds; its output goes to
# fuzz/out/TARGET/log, a line of its end to fuzz/out/TARGET/summary.
fuzz_target() {
  local target=$1 out=fuzz/out/$1 drives status runs
  rm -rf "$out"
  mkdir -p "$out/corpus"
  cp fuzz/seeds/"$target"/* "$out/corpus/"
  if [ -d fuzz/regressions/"$target" ]; then cp fuzz/regressions/"$target"/* "$out/corpus/" 2>/dev/null || true; fi
  if [ "$target" = convert_fuzzer ] && [ -d ../shared/corpus ]; then
    find ../shared/corpus -type f -iname '*.dbf' | while read -r table; do
      cp "$table" "$out/corpus/shared-$(echo "$table" | cksum | cut -d' ' -f1).dbf"
    done
  fi
  # The virtual drives live in memory when the host offers it: much faster.
  # A run that crashed leaves its drives behind, so they go in a directory
  # of their own that is removed afterwards.
  drives=$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kestravo-fuzz-XXXXXX")
  status=0
  TMPDIR="$drives" "$build/$target" "$out/corpus" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 >"$out/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  echo "   $target: exit $status, ${runs:-?} executions; log in $out/log" >"$out/summary"
  rm -rf "$drives"
  return "$status"
}

# The targets run side by side when there is a core for each, else one
# after the other; each for the whole time either way.
together=0
if [ "$jobs" -ge ${#targets[@]} ]; then together=1; fi
echo "== ${targets[*]} for ${seconds}s$([ "$together" = 1 ] && echo ", side by side" || echo " each, one after the other")"
declare -A fuzzing
failed=()
for target in "${targets[@]}"; do
  if [ "$together" = 1 ]; then
    fuzz_target "$target" &
    fuzzing[$target]=$!
  elif ! fuzz_target "$target"; then
    failed+=("$target")
  fi
done
for target in "${!fuzzing[@]}"; do
  wait "${fuzzing[$target]}" || failed+=("$target")
done
for target in "${targets[@]}"; do
  cat "fuzz/out/$target/summary" 2>/dev/null || echo "   $target: no summary"
done
for target in "${failed[@]}"; do
  echo "== $target:"
  tail -40 "fuzz/out/$target/log"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing found nothing"
