#!/bin/bash
# Runs one test program of the sanitizer build. At exit LeakSanitizer stops every thread
# of the process to scan their stacks, and now and then its own tracer faults while doing
# so ("Tracer caught signal 11"): a failure of the checker, not of the test. Such a run is
# repeated once; when the checker faults again (for some programs it does so on every run
# with the same arguments), the program runs a last time without the leak check, so the
# test's own verdict stands. Every other failure stands as it is.
set -o pipefail
out=$(mktemp "${TMPDIR:-/tmp}/lsan-retry.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=$?
if [ $rc -ne 0 ] && grep -q "Tracer caught signal" "$out"; then
    echo "(the leak checker failed while stopping the threads; running the test once more)"
    "$@" 2>&1 | tee "$out"
    rc=$?
    if [ $rc -ne 0 ] && grep -q "Tracer caught signal" "$out"; then
        echo "(the leak checker failed again; running the test without it)"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
        rc=$?
    fi
fi
exit $rc
