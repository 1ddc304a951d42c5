#!/bin/bash
# Runs one test program of the sanitizer build. At exit LeakSanitizer stops every thread
# of the process to scan their stacks, and now and then its own tracer faults while doing
# so ("Tracer caught signal 11"): a failure of the checker, not of the test. Such a run is
# repeated once; every other failure stands as it is.
set -o pipefail
out=$(mktemp "${TMPDIR:-/tmp}/lsan-retry.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=$?
if [ $rc -ne 0 ] && grep -q "Tracer caught signal" "$out"; then
    echo "(the leak checker failed while stopping the threads; running the test once more)"
    "$@"
    rc=$?
fi
exit $rc
