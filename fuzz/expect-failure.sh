#!/usr/bin/env bash
# expect-failure.sh BINARY SEED_CORPUS SECONDS PATTERN: the bounded run of run-fuzzer.sh
# must fail, and its output must hold PATTERN (what the failure is).
set -u
out=$("$(dirname "$0")/run-fuzzer.sh" "$1" "$2" "$3" 2>&1)
rc=$?
printf '%s\n' "$out" | tail -n 20
if [ $rc -eq 0 ]; then echo "expect-failure: the run passed"; exit 1; fi
if ! printf '%s\n' "$out" | grep -q -- "$4"; then echo "expect-failure: no '$4' in the output"; exit 1; fi
echo "expect-failure: failed as expected (status $rc)"
