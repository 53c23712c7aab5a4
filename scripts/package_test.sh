#!/usr/bin/env bash
# Builds the Debian package in a fresh build directory, checks what it holds
# and runs lintian on it (scripts/package_check.sh), installs it, runs the
# installed /usr/bin/kestravo on the example table as the README tells a
# user to (in a directory of its own, with the installed error.err copied
# beside the table), compares the console and the texts with examples/,
# converts a tree holding the table with /usr/bin/kestravo-tree, and
# removes the package again.
# Installing needs root and dpkg: without them the test says so and passes.
# While another process holds the dpkg lock, the test waits for it up to
# KESTRAVO_DPKG_LOCK_WAIT seconds (300 by default); if it is still held,
# the test says so and passes, or, once the package is installed, fails.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export LC_ALL=C DEBIAN_FRONTEND=noninteractive

skip() {
  echo "package_test: skipped: $*"
  exit 0
}
fail() {
  echo "package_test: FAILED: $*" >&2
  exit 1
}

lock_wait=${KESTRAVO_DPKG_LOCK_WAIT:-300}
# Runs a dpkg or apt-get command with its output in the file $1. While the
# dpkg database is locked by another process, tries again every 5 seconds,
# up to $lock_wait seconds. Returns the command's exit code, or 75 when the
# lock was still held at the end.
with_dpkg_lock() {
  local log=$1 deadline=$((SECONDS + lock_wait)) status has_waited=0
  shift
  while true; do
    status=0
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] ||
       ! grep -qiE 'locked by another process|could not get lock|unable to acquire the dpkg' "$log"; then
      return "$status"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then return 75; fi
    if [ "$has_waited" = 0 ]; then
      echo "   the dpkg database is locked by another process; waiting up to ${lock_wait}s"
      has_waited=1
    fi
    sleep 5
  done
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "dpkg is not installed"
command -v cpack >/dev/null || fail "cpack is missing (Debian package cmake)"
if dpkg -s kestravo >/dev/null 2>&1; then
  skip "a kestravo package is installed already; remove it first (apt-get remove kestravo)"
fi

work=$(mktemp -d)
is_installed=0
cleanup() {
  if [ "$is_installed" = 1 ]; then with_dpkg_lock "$work/cleanup.log" dpkg -r kestravo || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
# The program alone: the tests are not built.
cmake -S "$top" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/build.log" ||
  { cat "$work/build.log"; fail "cmake could not configure the build"; }
cmake --build "$work/build" -j"${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}" >>"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the build failed"; }
(cd "$work/build" && cpack -G DEB) >>"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "cpack failed"; }
packages=("$work"/build/kestravo_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single kestravo_*.deb"
package=${packages[0]}
echo "   $(basename "$package")"

bash scripts/package_check.sh "$package" "$(dpkg --print-architecture)" || fail "the package check failed"

echo "== installing it"
installer=(dpkg -i)
if command -v apt-get >/dev/null; then installer=(apt-get install -y); fi
status=0
is_installed=1
with_dpkg_lock "$work/install.log" "${installer[@]}" "$package" || status=$?
if [ "$status" -eq 75 ]; then
  is_installed=0
  skip "the dpkg database stayed locked by another process for ${lock_wait}s"
fi
[ "$status" -eq 0 ] || { cat "$work/install.log"; fail "${installer[0]} could not install it"; }
[ -x /usr/bin/kestravo ] || fail "no /usr/bin/kestravo after installing"
[ -f /usr/share/kestravo/error.err ] || fail "no /usr/share/kestravo/error.err after installing"

echo "== running the installed program on the example table"
run=$work/run
mkdir "$run"
cp examples/customer.dbf examples/customer.dbt "$run/"
cp /usr/share/kestravo/error.err "$run/"
cd "$run"
status=0
/usr/bin/kestravo customer >console.out || status=$?
[ "$status" -eq 0 ] || fail "kestravo customer ended with exit code $status"
cmp -s console.out "$top/examples/console.txt" || fail "the console differs from examples/console.txt"
cmp -s customer.txt "$top/examples/one_file/customer.txt" || fail "customer.txt differs from examples/one_file/"
[ ! -e customer.def ] || fail "one-file mode wrote customer.def"
rm customer.txt
status=0
/usr/bin/kestravo customer -2 >console.out || status=$?
[ "$status" -eq 0 ] || fail "kestravo customer -2 ended with exit code $status"
cmp -s console.out "$top/examples/console.txt" || fail "the console of -2 differs from examples/console.txt"
cmp -s customer.def "$top/examples/two_files/customer.def" || fail "customer.def differs from examples/two_files/"
cmp -s customer.txt "$top/examples/two_files/customer.txt" || fail "customer.txt differs from examples/two_files/"
status=0
/usr/bin/kestravo -? >help.out || status=$?
[ "$status" -eq 1 ] || fail "kestravo -? ended with exit code $status, not 1"
grep -q "USAGE:  kestravo <database.dbf> \[-1\] \[-2\] \[-?\]" help.out || fail "the help screen has no usage line"
rm -f customer.txt customer.def

echo "== running the installed kestravo-tree on a tree holding the example table"
mkdir -p tree/source/sub
cp "$top/examples/customer.dbf" tree/source/sub/
status=0
/usr/bin/kestravo-tree -2 -q tree/source tree/target || status=$?
[ "$status" -eq 0 ] || fail "kestravo-tree -2 ended with exit code $status"
cmp -s tree/target/sub/customer.def "$top/examples/two_files/customer.def" ||
  fail "the tree's customer.def differs from examples/two_files/"
cmp -s tree/target/sub/customer.txt "$top/examples/two_files/customer.txt" ||
  fail "the tree's customer.txt differs from examples/two_files/"
/usr/bin/kestravo-tree --help | grep -q "^Usage: kestravo-tree " || fail "kestravo-tree --help has no usage line"
cd "$top"

echo "== removing it"
with_dpkg_lock "$work/remove.log" dpkg -r kestravo || { cat "$work/remove.log"; fail "dpkg could not remove it"; }
is_installed=0
[ ! -e /usr/bin/kestravo ] || fail "/usr/bin/kestravo is still there after removing the package"
[ ! -e /usr/bin/kestravo-tree ] || fail "/usr/bin/kestravo-tree is still there after removing the package"

echo "== package test passed"
