#!/usr/bin/env bash
# The dependency check fails, naming the package, when the package list leaves out libzip-dev
# (whose headers and library the updater is built from and which no other listed package brings).
set -uo pipefail
root=$1 build=$2
list=$(mktemp)
trap 'rm -f "$list"' EXIT
"$root/scripts/install-deps" --list | grep -v -x 'libzip-dev' > "$list"
output=$(MAVO_PACKAGE_LIST=$list "$root/scripts/check-deps" "$build")
status=$?
echo "$output"
[ "$status" -ne 77 ] || exit 77
if [ "$status" -ne 1 ]; then
  echo "expected the check to fail (status 1), it ended with $status" >&2
  exit 1
fi
if ! grep -q '^  libzip-dev (for example /' <<<"$output"; then
  echo "expected the check to name libzip-dev and a file of it" >&2
  exit 1
fi
