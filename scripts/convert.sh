#!/usr/bin/env bash
# Builds KESTRAVO and converts one table: the one given (with any option,
# such as -2), or else the example table examples/customer.dbf. The texts
# are written beside the table, as the program always does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j"$(nproc 2>/dev/null || echo 2)" --target kestravo >/dev/null
if [ $# -eq 0 ]; then
  cd "$top/examples"
  set -- customer.dbf
fi
exec "$top/build/release/kestravo" "$@"
