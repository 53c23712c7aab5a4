#!/usr/bin/env bash
# Builds KESTRAVO and converts one table: the one given (with any option,
# such as -2), or else the example table examples/customer.dbf. The texts
# are written beside the table, as the program always does. Only the
# program is built; a new build directory is configured without the tests,
# one that scripts/test.sh made keeps them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/prerequisites.sh"
require_packages build
build=$top/build/release
configure=(-DCMAKE_BUILD_TYPE=Release)
if [ ! -f "$build/CMakeCache.txt" ]; then configure+=(-DBUILD_TESTING=OFF); fi
cmake -S "$top" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target kestravo >/dev/null
if [ $# -eq 0 ]; then
  cd "$top/examples"
  set -- customer.dbf
fi
exec "$build/kestravo" "$@"
