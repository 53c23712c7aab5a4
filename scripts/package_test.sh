#!/usr/bin/env bash
# Builds the Debian package in a fresh build directory, checks what it holds,
# installs it, runs the installed /usr/bin/kestravo on the example table as
# the README tells a user to (in a directory of its own, with the installed
# error.err copied beside the table), compares the console and the texts
# with examples/, and removes the package again.
# Installing needs root and dpkg: without them the test says so and passes.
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

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "dpkg is not installed"
command -v cpack >/dev/null || fail "cpack is missing (Debian package cmake)"
if dpkg -s kestravo >/dev/null 2>&1; then
  skip "a kestravo package is installed already; remove it first (apt-get remove kestravo)"
fi

work=$(mktemp -d)
is_installed=0
cleanup() {
  if [ "$is_installed" = 1 ]; then dpkg -r kestravo >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
# Only the program and the manual page are built; the tests are not needed.
cmake -S "$top" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$work/build.log" ||
  { cat "$work/build.log"; fail "cmake could not configure the build"; }
cmake --build "$work/build" -j"$(nproc 2>/dev/null || echo 2)" --target kestravo manual_page >>"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the build failed"; }
(cd "$work/build" && cpack -G DEB) >>"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "cpack failed"; }
packages=("$work"/build/kestravo_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single kestravo_*.deb"
package=${packages[0]}
echo "   $(basename "$package")"

echo "== what the package holds"
version=$(sed -n 's/^project(kestravo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$package" Package)" = kestravo ] || fail "the package is not named kestravo"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb -f "$package" Depends)
echo "   Depends: $depends"
for library in libc6 libstdc++6 libgcc-s1; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends does not name $library"
done
expected_files="./usr/bin/kestravo
./usr/share/doc/kestravo/LICENSE
./usr/share/doc/kestravo/README.md
./usr/share/kestravo/error.err
./usr/share/man/man1/kestravo.1.gz"
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$files" = "$expected_files" ] || fail "the package holds"$'\n'"$files"$'\n'"instead of"$'\n'"$expected_files"
dpkg-deb -x "$package" "$work/contents"
cmp -s "$work/contents/usr/share/kestravo/error.err" error.err || fail "the packed error.err is not the repository's"
gzip -dc "$work/contents/usr/share/man/man1/kestravo.1.gz" | cmp -s - man/kestravo.1 ||
  fail "the packed manual page is not man/kestravo.1"
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$work/contents/usr/share/man/man1/kestravo.1.gz" | groff -man -ww -z 2>&1) || true
  [ -z "$warnings" ] || fail "the packed manual page gives warnings:"$'\n'"$warnings"
fi

echo "== installing it"
is_installed=1
if command -v apt-get >/dev/null; then
  apt-get install -y "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get could not install it"; }
else
  dpkg -i "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg could not install it"; }
fi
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
cd "$top"

echo "== removing it"
dpkg -r kestravo >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg could not remove it"; }
is_installed=0
[ ! -e /usr/bin/kestravo ] || fail "/usr/bin/kestravo is still there after removing the package"

echo "== package test passed"
