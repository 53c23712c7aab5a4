#!/usr/bin/env bash
# Checks a built Debian package of KESTRAVO without installing it: its
# name, version and architecture, the libraries it depends on, the files it
# holds and that they are the repository's, the manual page, and lintian (an
# error fails the check; where lintian is not installed it is skipped with a
# message, or fails the check when KESTRAVO_WERROR=1).
#
#   bash scripts/package_check.sh PACKAGE.deb ARCHITECTURE
#
# scripts/package_test.sh checks the package of the host with it, and
# scripts/architectures.sh the package of each architecture it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

fail() {
  echo "package_check: FAILED: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: package_check.sh PACKAGE.deb ARCHITECTURE"
package=$1
architecture=$2
[ -f "$package" ] || fail "no package $package"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== what $(basename "$package") holds"
version=$(sed -n 's/^project(kestravo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$package" Package)" = kestravo ] || fail "the package is not named kestravo"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package version is not $version"
[ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ] ||
  fail "the package is for $(dpkg-deb -f "$package" Architecture), not $architecture"
depends=$(dpkg-deb -f "$package" Depends)
echo "   Architecture: $architecture, Depends: $depends"
for library in libc6 libstdc++6 libgcc-s1; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends does not name $library"
done
[[ "$depends" != *:* && "$depends" != *-cross* ]] || fail "Depends names a package of the cross compilers"
expected_files="./usr/bin/kestravo
./usr/bin/kestravo-tree
./usr/share/bash-completion/completions/kestravo
./usr/share/bash-completion/completions/kestravo-tree
./usr/share/doc/kestravo/LICENSE
./usr/share/doc/kestravo/README.md
./usr/share/doc/kestravo/changelog.gz
./usr/share/doc/kestravo/copyright
./usr/share/doc/kestravo/docs/guide.md
./usr/share/kestravo/error.err
./usr/share/man/man1/kestravo-tree.1.gz
./usr/share/man/man1/kestravo.1.gz"
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$files" = "$expected_files" ] || fail "the package holds"$'\n'"$files"$'\n'"instead of"$'\n'"$expected_files"
dpkg-deb -x "$package" "$work/contents"
cmp -s "$work/contents/usr/share/kestravo/error.err" error.err || fail "the packed error.err is not the repository's"
cmp -s "$work/contents/usr/share/doc/kestravo/copyright" packaging/copyright || fail "the packed copyright is not packaging/copyright"
gzip -dc "$work/contents/usr/share/doc/kestravo/changelog.gz" | cmp -s - packaging/changelog ||
  fail "the packed changelog is not packaging/changelog"
cmp -s "$work/contents/usr/share/bash-completion/completions/kestravo" completion/kestravo.bash ||
  fail "the packed completion is not completion/kestravo.bash"
cmp -s "$work/contents/usr/share/bash-completion/completions/kestravo-tree" completion/kestravo-tree.bash ||
  fail "the packed completion is not completion/kestravo-tree.bash"
page=$(gzip -dc "$work/contents/usr/share/man/man1/kestravo.1.gz")
grep -qxF ".I /usr/share/kestravo/error.err" <<<"$page" || fail "the packed manual page does not name /usr/share/kestravo/error.err"
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z <<<"$page" 2>&1) || true
  [ -z "$warnings" ] || fail "the packed manual page gives warnings:"$'\n'"$warnings"
  warnings=$(gzip -dc "$work/contents/usr/share/man/man1/kestravo-tree.1.gz" | groff -man -ww -z 2>&1) || true
  [ -z "$warnings" ] || fail "the packed manual page of kestravo-tree gives warnings:"$'\n'"$warnings"
fi

echo "== lintian"
if command -v lintian >/dev/null; then
  status=0
  # lintian says it would rather not run as root; that is all it says about it.
  lintian --fail-on error "$package" >"$work/lintian.log" 2>&1 || status=$?
  grep -v "running with root privileges" "$work/lintian.log" | sed 's/^/   /' || true
  [ "$status" -eq 0 ] || fail "lintian reports errors (exit code $status)"
elif [ "${KESTRAVO_WERROR:-0}" = 1 ]; then
  fail "lintian is not installed (Debian package lintian)"
else
  echo "   lintian is not installed (Debian package lintian); skipped"
fi
