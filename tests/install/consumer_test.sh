#!/usr/bin/env bash
# Installs a tidra build into a temporary prefix, checks that the header, the
# archive and the package config are there, then configures, builds and runs
# examples/library-consumer against that prefix alone and compares its
# output with the expected text exactly.
#
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build_dir=$1
source_dir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tidra-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# What the package must hold (the library directory is lib or lib64).
[ -f "$prefix/include/tidra/procedure.h" ] || fail "the header include/tidra/procedure.h is not installed"
archive=$(find "$prefix" -name libtidra_procedure.a -print -quit)
[ -n "$archive" ] || fail "the archive libtidra_procedure.a is not installed"
config_dir=$(dirname "$(find "$prefix" -path '*/cmake/tidra/tidraConfig.cmake' -print -quit)")
[ "$config_dir" != . ] || fail "the package config tidraConfig.cmake is not installed"
for f in tidraConfigVersion.cmake tidraTargets.cmake; do
  [ -f "$config_dir/$f" ] || fail "$f is not installed beside tidraConfig.cmake"
done
cmp -s "$prefix/include/tidra/procedure.h" "$source_dir/include/tidra/procedure.h" ||
  fail "the installed header differs from include/tidra/procedure.h"

# The consumer is built with the compiler of the build and, with -Werror,
# the project's warnings: the installed header must compile cleanly in a
# program of its own. A sanitized library needs the sanitizer runtimes.
cache=$build_dir/CMakeCache.txt
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
cxx_flags="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror"
link_flags=""
if grep -q '^TIDRA_SANITIZE:BOOL=ON$' "$cache"; then
  cxx_flags="$cxx_flags -fsanitize=address,undefined"
  link_flags="-fsanitize=address,undefined"
fi

consumer=$work/consumer
cmake -S "$source_dir/examples/library-consumer" -B "$consumer" \
  ${compiler:+-DCMAKE_CXX_COMPILER="$compiler"} \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
  -DCMAKE_CXX_FLAGS="$cxx_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring the consumer failed"; }
found=$(sed -n 's/^tidra_DIR:PATH=//p' "$consumer/CMakeCache.txt")
case "$found" in
  "$prefix"/*) ;;
  *) fail "find_package(tidra) found '$found', not the package installed in $prefix" ;;
esac
cmake --build "$consumer" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "building the consumer failed"; }

"$consumer/library_consumer" >"$work/actual.txt" || fail "the consumer exited with status $?"

cat >"$work/expected.txt" <<'TEXT'
Sardine TAC: 224
Initial anchovy TAC: 262.5
Revised anchovy TAC: 362.5
Final anchovy TAC: 422.5
Additional season anchovy TAC: 60
Initial sardine TAB: 37.0959
Revised sardine TAB: 59.375
Final sardine TAB: 68.375
Additional season sardine TAB: 9
Error: the initial anchovy TAC divides by Bavg_a, which is 0; no limit can be computed from these inputs
TEXT
diff -u "$work/expected.txt" "$work/actual.txt" || fail "the consumer's output differs from the expected text"
# The archive links into a shared object (as the R and Python packages
# link it), which needs position-independent objects; the shared object
# then loads and evaluates the normal season.
cat >"$work/shared.cpp" <<'CPP'
#include <tidra/procedure.h>
extern "C" double normal_season_TAC_s() {
  tidra::constraints c{90, 500, 150, 450, 300, 350, 0.2, 0.25, 100, 60, 400, 300, 1200,
                       0.12, 0.9, 1.1, 0.8, 220, 0.6, 5, 10, 1800, 250, 1.5, {4, 12}};
  tidra::survey s{26, 1500, 2100, 320, 20, 15, 1.5, 280, 400, 5, 0.12, 0.18};
  const auto ev = tidra::evaluate(c, s);
  return ev.ok ? ev.value.limits.TAC_s : -1;
}
CPP
"${compiler:-c++}" -std=c++20 -fPIC -shared -Wl,-z,defs $link_flags -I"$prefix/include" \
  -o "$work/libshared.so" "$work/shared.cpp" "$archive" >"$work/shared.log" 2>&1 ||
  { cat "$work/shared.log" >&2; fail "the installed archive does not link into a shared object"; }
if ! grep -q '^TIDRA_SANITIZE:BOOL=ON$' "$cache"; then
  loaded=$(python3 -c 'import ctypes, sys
f = ctypes.CDLL(sys.argv[1]).normal_season_TAC_s
f.restype = ctypes.c_double
print(f())' "$work/libshared.so") || fail "the shared object does not load"
  [ "$loaded" = 224.0 ] || fail "the shared object gives the sardine TAC $loaded, not 224"
fi
echo "ok: installed into a temporary prefix, built and ran examples/library-consumer"
