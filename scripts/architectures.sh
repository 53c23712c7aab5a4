#!/usr/bin/env bash
# Cross-builds KESTRAVO for Debian's other release architectures and tests
# each build: the whole test suite under QEMU (natively where this host runs
# the architecture's programs, as amd64 runs i386 ones), the example table,
# every corpus table beside the project and sparse tables past 2 and 4 GiB
# converted with the build and with this host's program, every console,
# exit code and text compared byte for byte (scripts/compare_corpus.sh),
# and the Debian package of the architecture, checked with lintian.
# Runs of it side by side (one per architecture, as scripts/test.sh runs
# it) share this host's program, build/native, built once.
#
#   bash scripts/architectures.sh [ARCH...]   # i386 armhf arm64 ppc64el s390x, or all (the default)
#
# An architecture that fails ends at its first failure; the next one
# goes on all the same. At the end a table gives each one's time and
# result (the stage it failed at); the exit code is 0 when every one
# passed.
#
# Installs nothing: names the Debian packages that are missing. Each
# build's program is left at build/ARCH/kestravo (linked statically, with
# cmake/debian-cross.cmake), its package at build/ARCH/package/.
# KESTRAVO_JOBS sets the builds' and the tests' -j (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export LC_ALL=C
jobs=${KESTRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
strict=()
if [ "${KESTRAVO_WERROR:-0}" = 1 ]; then strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi

every=(i386 armhf arm64 ppc64el s390x)
fail() {
  echo "architectures.sh: $*" >&2
  exit 1
}
architectures=()
for argument in "${@:-all}"; do
  case "$argument" in
    all) architectures+=("${every[@]}") ;;
    i386|armhf|arm64|ppc64el|s390x) architectures+=("$argument") ;;
    *) fail "not an architecture: '$argument' (${every[*]} or all)" ;;
  esac
done

source scripts/prerequisites.sh
insist_on_packages architectures

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
toolchain=$top/cmake/debian-cross.cmake
host_architecture=$(dpkg --print-architecture 2>/dev/null || uname -m)
notes=()

# This host's program, to compare with, built one at a time by runs of this
# script side by side (scripts/test.sh runs one for each architecture). Its
# build starts here, beside the first cross build; each architecture builds
# it again before it compares (nothing left to do, or a wait for the first).
native=$top/build/native/kestravo
build_native() {
  mkdir -p build
  (
    flock 9
    cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${strict[@]}" >/dev/null
    cmake --build build/native -j"$jobs" --target kestravo >/dev/null
  ) 9>build/native.lock
}
build_native >/dev/null 2>&1 &

# The tables every build converts, in this order: the example, the sparse
# ones, the corpus.
tables=$scratch/tables
printf '%s\0' "$top/examples/customer.dbf" >"$tables"

# A table in records of 65,535 bytes, two fields: $1 its path, $2 the
# records the file holds, $3 the records its header claims, $4 the bytes of
# a cut record after them. The first record, the first past 2 GiB, the first
# past 4 GiB and the last name their index; the others are holes.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
descriptor() { printf '%s' "$1"; head -c $((11 - ${#1})) /dev/zero; printf '%s\0\0\0\0' "$2"; printf "\\x$(printf %02x "$3")"; head -c 15 /dev/zero; }
make_large_table() {
  local path=$1 records=$2 claimed=$3 cut=$4 index
  { printf '\x03\x7c\x01\x02'; le32 "$claimed"; printf '\x61\x00\xff\xff'; head -c 20 /dev/zero
    descriptor NAME C 10; descriptor QTY N 3; printf '\x0d'; } >"$path"
  truncate -s $((97 + records * 65535 + cut)) "$path" || return 1
  for index in 0 $(((2 ** 31 - 98) / 65535 + 1)) $(((2 ** 32 - 98) / 65535 + 1)) $((records - 1)); do
    if [ "$index" -lt "$records" ]; then
      printf ' R%-9s  7' "$index" | dd of="$path" bs=1 seek=$((97 + index * 65535)) conv=notrunc status=none
    fi
  done
  # Holes, not blocks on the disk.
  [ "$(du -k "$path" | cut -f1)" -lt 65536 ]
}
# On a file system in memory when there is one: its holes read the fastest.
large=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$scratch")
trap 'rm -rf "$scratch" "$large"' EXIT
if make_large_table "$large/2.6GB.dbf" 40000 40000 0 && make_large_table "$large/4.5GB.dbf" 68700 68700 0 &&
   make_large_table "$large/4.5GB-claims-4294967295.dbf" 68700 4294967295 100; then
  printf '%s\0' "$large"/*.dbf >>"$tables"
else
  rm -f "$large"/*.dbf
  notes+=("the sparse tables past 2 and 4 GiB were skipped: the file system of $large holds no sparse file")
fi
corpus=$top/../shared/corpus
if [ -d "$corpus" ]; then
  find "$corpus" -type f -iname '*.dbf' -print0 | sort -z >>"$tables"
else
  notes+=("no corpus beside the project (../shared/corpus): only the example and the sparse tables were compared")
fi

# Writes the Debian package of the architecture ($1, built in $2) into
# build/ARCH/package and checks it as the package of this host is checked.
make_package() {
  local architecture=$1 build=$2 triple depends
  triple=$(sed -n 's/^KESTRAVO_TRIPLE:INTERNAL=//p' "$build/CMakeCache.txt")
  # The libraries it links, named by Debian's packages of the architecture
  # (the cross compilers' copies name those, with the architecture).
  mkdir -p "$scratch/shlibdeps/debian"
  touch "$scratch/shlibdeps/debian/control"
  depends=$(cd "$scratch/shlibdeps" && dpkg-shlibdeps -O -l"/usr/$triple/lib" "$top/$build/kestravo" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p' | sed "s/:$architecture\\b//g; s/-$architecture-cross\\b//g")
  [ -n "$depends" ] || fail "$architecture: dpkg-shlibdeps finds no libraries of the program"
  cmake -S . -B "$build" -DCPACK_DEBIAN_PACKAGE_DEPENDS="$depends" >/dev/null
  (cd "$build" && cpack -G DEB >/dev/null)
  bash scripts/package_check.sh "$build/kestravo_1.1_$architecture.deb" "$architecture"
}

# Says which stage of $architecture begins, and keeps its name for the
# table at the end.
stage() {
  echo "$1" >"$scratch/stage"
  echo "== $architecture: $1"
}

# Builds and tests one architecture ($1); run in a subshell of its own, so
# that its first failure ends it alone.
test_architecture() {
  local architecture=$1 build=build/$1 emulator package_build
  local cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKESTRAVO_ARCH="$architecture" -DCMAKE_BUILD_TYPE=Release "${strict[@]}")

  stage "GoogleTest, from /usr/src/googletest"
  if [ ! -f $build/googletest/lib/cmake/GTest/GTestConfig.cmake ]; then
    cmake -S /usr/src/googletest -B $build/googletest-build "${cross[@]}" -DBUILD_GMOCK=OFF \
      -DCMAKE_INSTALL_PREFIX="$top/$build/googletest" -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF >/dev/null
    cmake --build $build/googletest-build -j"$jobs" >/dev/null
    cmake --install $build/googletest-build >/dev/null
  fi

  stage "cross build, linked statically"
  cmake -S . -B $build "${cross[@]}" -DBUILD_TESTING=ON -DGTest_DIR="$top/$build/googletest/lib/cmake/GTest" >/dev/null
  # A statically linked GoogleTest warns that its network streaming needs
  # the shared C library at run time; the tests do not stream.
  if ! cmake --build $build -j"$jobs" >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    fail "$architecture: the build failed"
  fi
  grep -v -e "requires at runtime the shared libraries" -e "in function .testing::internal::StreamingListener" \
    "$scratch/build.log" || true
  emulator=$(sed -n 's/^KESTRAVO_QEMU:FILEPATH=//p' $build/CMakeCache.txt)
  local run=()
  if [ -n "$emulator" ]; then run=("$emulator"); fi

  stage "test suite, $([ -n "$emulator" ] && echo "under $emulator" || echo natively)"
  ctest --test-dir $build -j"$jobs" --output-on-failure </dev/null

  stage "the $host_architecture program, to compare with"
  build_native

  stage "the tables, against the $host_architecture program"
  bash scripts/compare_corpus.sh --tables "$tables" --one-mode "$large" "$native" -- "${run[@]}" "$top/$build/kestravo" ||
    fail "$architecture: the conversions differ from the $host_architecture program's"

  stage "Debian package"
  package_build=$build/package
  cmake -S . -B $package_build "${cross[@]}" -DKESTRAVO_STATIC=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build $package_build -j"$jobs" >/dev/null
  make_package "$architecture" "$package_build"
}

# Each architecture in turn, whatever became of the one before.
declare -A seconds=() result=()
failed=()
for architecture in "${architectures[@]}"; do
  start=$SECONDS
  echo "its start" >"$scratch/stage"
  set +e
  (
    set -e
    test_architecture "$architecture"
  )
  code=$?
  set -e
  seconds[$architecture]=$((SECONDS - start))
  if [ "$code" = 0 ]; then
    result[$architecture]=passed
  else
    result[$architecture]="FAILED (exit $code) at: $(cat "$scratch/stage")"
    failed+=("$architecture")
    echo "== $architecture: ${result[$architecture]}"
  fi
done
wait  # for the first build of this host's program, where no architecture came to compare

echo "== architectures"
printf '   %-8s %6s  %s\n' arch time result
for architecture in "${architectures[@]}"; do
  printf '   %-8s %4s s  %s\n' "$architecture" "${seconds[$architecture]}" "${result[$architecture]}"
done
for note in "${notes[@]}"; do echo "architectures.sh: note: $note"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
echo "== architectures passed: ${architectures[*]}"
