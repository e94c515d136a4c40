#!/usr/bin/env bash
# The launcher of scripts/compile-alone: a file that misses an include fails on its own although
# it builds in a batch after a file that has the include; a file that compiles leaves an empty
# object file; a link step links nothing and leaves an empty file.
set -euo pipefail
check=$1
compiler=${2:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '#include <algorithm>\nint first() { return std::max(1, 2); }\n' > has_include.cpp
printf 'int second() { return std::min(1, 2); }\n' > misses_include.cpp
printf '#include "has_include.cpp"\n#include "misses_include.cpp"\n' > batch.cpp
fail() { echo "FAILED: $*" >&2; exit 1; }

"$compiler" -c batch.cpp -o batch.o || fail "the batch does not build, so it shows nothing"
"$check" compile "$compiler" -c has_include.cpp -o has_include.o || fail "a good file was refused"
[ -f has_include.o ] && [ ! -s has_include.o ] || fail "a good file left no empty object file"
if "$check" compile "$compiler" -c misses_include.cpp -o misses_include.o 2> errors.txt; then
  fail "a file that misses an include passed on its own"
fi
grep -q "min" errors.txt || fail "the compiler's error does not name what is missing: $(cat errors.txt)"
[ ! -e misses_include.o ] || fail "a file that failed left an object file"
"$check" link "$compiler" has_include.o -o program || fail "the link step failed"
[ -f program ] && [ ! -s program ] || fail "the link step left no empty file"
if "$check" neither true 2> /dev/null; then
  fail "an unknown mode was taken"
fi
echo "the launcher checks each file on its own"
