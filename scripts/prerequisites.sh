# The Debian packages that the scripts need, in one place. Sourced by
# scripts/convert.sh (require_packages build), scripts/test.sh
# (require_packages test) and scripts/coverage.sh (require_packages
# coverage), and by scripts/windows.sh and
# scripts/architectures.sh (insist_on_packages), which only name what is
# missing. Run as root on Debian or Ubuntu, what is missing is installed
# with apt-get; anyone else is shown the apt-get line to run, and the
# script stops. Without dpkg nothing is checked.

# The program's build.
build_packages=(cmake g++ make)
# What scripts/test.sh needs besides: GoogleTest; clang for the fuzzers (its
# runtime is added below); groff and mandoc to lint the manual page; dpkg-dev,
# file and lintian for the Debian package; bash-completion to load the
# completion; python3 and GNU time for the benchmark.
test_packages=(libgtest-dev clang groff-base mandoc dpkg-dev file lintian bash-completion python3 time)
# What scripts/windows.sh needs besides the build (and scripts/test.sh, which
# runs it): MinGW-w64 for the cross build, the GoogleTest sources to build
# for Windows, Wine to run the tests.
windows_packages=(g++-mingw-w64-x86-64 googletest wine wine64)
# What scripts/architectures.sh needs besides (and scripts/test.sh, which
# runs it for each architecture): Debian's cross compilers for i386, armhf,
# arm64, ppc64el and s390x, QEMU to run their programs, the GoogleTest
# sources to build with each, dpkg-dev and file for the packages' libraries,
# lintian to check the packages.
architectures_packages=(g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-aarch64-linux-gnu
  g++-powerpc64le-linux-gnu g++-s390x-linux-gnu qemu-user googletest dpkg-dev file lintian)
# What scripts/coverage.sh needs besides: clang to build with coverage, llvm
# for llvm-profdata and llvm-cov, GoogleTest, python3 for the table.
coverage_packages=(clang llvm libgtest-dev python3)

is_installed() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx installed
}

# The runtime of clang (libFuzzer, the sanitizers) has clang's version in its
# name: libclang-rt-14-dev on Debian 12. Prints it for the clang installed,
# or else the one apt-get would install; nothing where clang brings its
# runtime itself or apt-get does not know the package.
clang_runtime_package() {
  local version
  version=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$version" ] || version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]*\)$/\1/p' | head -n 1)
  if [ -n "$version" ] && apt-cache show "libclang-rt-$version-dev" >/dev/null 2>&1; then
    echo "libclang-rt-$version-dev"
  fi
}

# Sets missing_packages to what the packages of $1 (build, windows,
# architectures, coverage or test) lack.
find_missing_packages() {
  local package runtime
  local wanted=("${build_packages[@]}")
  if [ "$1" = windows ]; then wanted+=("${windows_packages[@]}"); fi
  if [ "$1" = architectures ]; then wanted+=("${architectures_packages[@]}"); fi
  if [ "$1" = coverage ]; then wanted+=("${coverage_packages[@]}"); fi
  if [ "$1" = test ]; then
    wanted+=("${test_packages[@]}" "${windows_packages[@]}" "${architectures_packages[@]}")
    runtime=$(clang_runtime_package)
    if [ -n "$runtime" ]; then wanted+=("$runtime"); fi
  fi
  missing_packages=()
  for package in "${wanted[@]}"; do
    is_installed "$package" || [[ " ${missing_packages[*]} " == *" $package "* ]] || missing_packages+=("$package")
  done
}

# Stops with the apt-get line to run when missing_packages is not empty.
stop_for_missing_packages() {
  [ ${#missing_packages[@]} -gt 0 ] || return 0
  echo "$(basename "$0"): these Debian packages are missing; install them as root with" >&2
  echo "    apt-get update && apt-get install ${missing_packages[*]}" >&2
  exit 1
}

# Checks that what $1 needs is there, installing nothing: stops with the
# line to run when something is missing.
insist_on_packages() {
  command -v dpkg-query >/dev/null || return 0
  find_missing_packages "$1"
  stop_for_missing_packages
}

# Installs what $1 (build, coverage or test) needs, or stops with the line to run.
require_packages() {
  command -v dpkg-query >/dev/null || return 0
  find_missing_packages "$1"
  [ ${#missing_packages[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then stop_for_missing_packages; fi
  echo "== $(basename "$0"): installing the missing Debian packages: ${missing_packages[*]}"
  # Waits up to five minutes for another apt-get or dpkg to finish.
  local apt=(apt-get -q -o DPkg::Lock::Timeout=300)
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" update
  # Only now does apt-get know which clang, and so which runtime, it brings.
  find_missing_packages "$1"
  [ ${#missing_packages[@]} -gt 0 ] || return 0
  "${apt[@]}" install -y --no-install-recommends "${missing_packages[@]}"
}
