#!/usr/bin/env bash
# Builds KESTRAVO and runs every check, in steps that run side by side:
#
#   release   the optimised build, the whole suite (each GoogleTest case a
#             ctest entry of its own, several at a time)
#   sanitize  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   man       the manual page linted (scripts/man_test.sh)
#   install   the program alone installed into a prefix (scripts/install_test.sh)
#   package   the Debian package installed and tried, as root only
#             (scripts/package_test.sh)
#   fuzz      the three fuzzers, about a minute each, side by side (fuzz/run.sh)
#   bench     the benchmark once on a tiny table (bench/run.sh --smoke)
#   windows   the Windows program, built and tested under Wine (scripts/windows.sh)
#   i386      every architecture that scripts/architectures.sh knows, one
#   armhf     step each (scripts/architectures.sh ARCH): the cross build,
#   arm64     its suite (natively for i386, under QEMU for the others;
#   ppc64el   s390x is big-endian), its conversions compared with this
#   s390x     host's program, and its Debian package
#
# Each step writes its own log, build/logs/STEP.log, and builds in its own
# directories (build/release, build/sanitize, build/fuzz, build/bench,
# build/windows, build/ARCH; the install and package tests in temporary
# ones), with Wine prefixes and temporary files of its own. A line says
# when each step starts and ends; at the end a table gives every step's
# time and result, and the tail of the log of each step that failed.
#
# Side by side: each step has a share of cores (its make and ctest -j,
# KESTRAVO_JOBS for the scripts), the longest steps first, and steps start
# while their shares add up to no more than twice the cores (the steps wait
# on Wine, QEMU, lintian and the fuzzers' clocks part of the time). So a
# machine with fewer cores runs fewer steps at once, never fewer steps;
# with one or two cores they run nearly one after the other.
# KESTRAVO_JOBS=N counts N cores instead of nproc.
#
# The steps ask nothing of the caller's locale (scripts/windows.sh gives
# Wine C.UTF-8 of its own) nor of where the clone lies: the tests that run
# the program as another user start a copy of it that the user can reach.
#
# As root it first installs the Debian packages that are missing
# (scripts/prerequisites.sh). KESTRAVO_WERROR=1 makes every warning an
# error (CI sets it). The exit code is 0 when every step passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prerequisites.sh
require_packages test
cores=${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
strict=()
if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi
export KESTRAVO_WERROR=${KESTRAVO_WERROR:-0}

# The steps, the longest first: name, share of cores, what it checks. The
# fuzzers run for their minute however many cores there are, so they start
# early. The architectures under QEMU have a share each alike; i386, which
# runs natively, one less. On 15 cores the long steps fill the 30 shares
# and start at once; the short ones start when the first long one ends.
steps=(
  "windows 6 Windows: cross build, tested under Wine"
  "fuzz 3 fuzzing, about a minute per target, side by side"
  "sanitize 4 sanitizer build and suite"
  "ppc64el 3 ppc64el under QEMU"
  "s390x 3 s390x (big-endian) under QEMU"
  "armhf 3 armhf (32 bits) under QEMU"
  "arm64 3 arm64 under QEMU"
  "release 3 optimised build and suite"
  "i386 2 i386 (32 bits), natively"
  "package 2 Debian package"
  "install 2 installing into a prefix"
  "bench 2 benchmark, smoke run on a tiny table"
  "man 1 manual page"
)

step_release() {
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "${strict[@]}"
  cmake --build build/release -j"$KESTRAVO_JOBS"
  ctest --test-dir build/release -j"$KESTRAVO_JOBS" --output-on-failure
}
step_sanitize() {
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON "${strict[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake --build build/sanitize -j"$KESTRAVO_JOBS"
  ASAN_OPTIONS=abort_on_error=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build/sanitize -j"$KESTRAVO_JOBS" --output-on-failure
}
step_man() { bash scripts/man_test.sh; }
step_install() { bash scripts/install_test.sh; }
step_package() { bash scripts/package_test.sh; }
step_fuzz() { bash fuzz/run.sh; }
step_bench() { bash bench/run.sh --smoke; }
step_windows() { bash scripts/windows.sh; }
step_i386() { bash scripts/architectures.sh i386; }
step_armhf() { bash scripts/architectures.sh armhf; }
step_arm64() { bash scripts/architectures.sh arm64; }
step_ppc64el() { bash scripts/architectures.sh ppc64el; }
step_s390x() { bash scripts/architectures.sh s390x; }

logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
slots=$((2 * cores))
# Waiting for whichever step ends first needs bash 5.1 (wait -n -p); an
# older bash runs the steps one after the other.
one_at_a_time=0
if [ "${BASH_VERSINFO[0]}" -lt 5 ] || { [ "${BASH_VERSINFO[0]}" = 5 ] && [ "${BASH_VERSINFO[1]}" -lt 1 ]; }; then
  one_at_a_time=1
  slots=0
fi
declare -A share=() title=() pid_of=() began=() took=() result=()
names=()
for entry in "${steps[@]}"; do
  read -r name count text <<<"$entry"
  names+=("$name")
  share[$name]=$((count < cores ? count : cores))
  title[$name]=$text
done

# Each step in a process group of its own, so that an interrupted run ends
# every program of every step.
set -m
stop_steps() {
  local name
  for name in "${!pid_of[@]}"; do kill -TERM -- "-${pid_of[$name]}" 2>/dev/null || true; done
  echo "== interrupted" >&2
  exit 130
}
trap stop_steps INT TERM

start_step() {
  local name=$1
  echo "-- $name: started (${title[$name]}; -j${share[$name]}; log in $logs/$name.log)"
  began[$name]=$SECONDS
  KESTRAVO_JOBS=${share[$name]} "step_$name" >"$logs/$name.log" 2>&1 </dev/null &
  pid_of[$name]=$!
}

started=$SECONDS
waiting=("${names[@]}")
busy=0
while [ ${#waiting[@]} -gt 0 ] || [ ${#pid_of[@]} -gt 0 ]; do
  # Starts the waiting steps whose share fits, in their order; one at least.
  still=()
  for name in "${waiting[@]}"; do
    if [ ${#pid_of[@]} -eq 0 ] || [ $((busy + share[$name])) -le "$slots" ]; then
      start_step "$name"
      busy=$((busy + share[$name]))
    else
      still+=("$name")
    fi
  done
  waiting=("${still[@]}")
  code=0
  if [ "$one_at_a_time" = 1 ]; then
    ended=${pid_of[*]}
    wait "$ended" || code=$?
  else
    wait -n -p ended "${pid_of[@]}" || code=$?
  fi
  for name in "${!pid_of[@]}"; do
    if [ "${pid_of[$name]}" = "$ended" ]; then
      unset "pid_of[$name]"
      busy=$((busy - share[$name]))
      took[$name]=$((SECONDS - began[$name]))
      if [ "$code" = 0 ]; then result[$name]=passed; else result[$name]="FAILED (exit $code)"; fi
      echo "-- $name: ${result[$name]} in ${took[$name]} s"
    fi
  done
done
set +m

failed=()
echo "== steps ($cores cores, $([ "$one_at_a_time" = 1 ] && echo "one step at a time" || echo "at most $slots shares at once"))"
printf '   %-10s %6s  %s\n' step time result
for name in "${names[@]}"; do
  printf '   %-10s %4s s  %s\n' "$name" "${took[$name]}" "${result[$name]}"
  [ "${result[$name]}" = passed ] || failed+=("$name")
done
printf '   %-10s %4s s\n' total $((SECONDS - started))
for name in "${failed[@]}"; do
  echo "== the end of $logs/$name.log"
  tail -n 40 "$logs/$name.log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
echo "== all tests passed"
