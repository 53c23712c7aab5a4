#!/usr/bin/env bash
# Builds KESTRAVO and runs the whole test suite twice: once as an optimised
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer, each
# GoogleTest case as a ctest entry of its own, several at a time. Then it
# lints the manual page, installs a build of the program alone into a
# temporary prefix, installs and tries the Debian package (as root only),
# runs each fuzzer for about a minute and the benchmark once on a tiny
# table, builds and tests the Windows program under Wine
# (scripts/windows.sh), and cross-builds and tests the i386 program
# (natively) and the s390x one (big-endian, under QEMU) with
# scripts/architectures.sh, which builds the others too when asked. As
# root it first installs the Debian packages that are missing
# (scripts/prerequisites.sh). KESTRAVO_WERROR=1 makes every warning an
# error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prerequisites.sh
require_packages test
jobs=$(nproc 2>/dev/null || echo 2)
strict=()
if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi

echo "== optimised build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "${strict[@]}" >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON "${strict[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=abort_on_error=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize -j"$jobs" --output-on-failure

echo "== manual page"
bash scripts/man_test.sh
echo "== installing into a prefix"
bash scripts/install_test.sh
echo "== Debian package"
bash scripts/package_test.sh
echo "== fuzzing, about a minute per target"
bash fuzz/run.sh
echo "== benchmark, smoke run on a tiny table"
bash bench/run.sh --smoke
echo "== Windows: cross build, tested under Wine"
bash scripts/windows.sh
echo "== other architectures: i386 natively, s390x (big-endian) under QEMU"
bash scripts/architectures.sh i386 s390x

echo "== all tests passed"
