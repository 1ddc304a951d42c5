#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEED_CORPUS SECONDS: a bounded libFuzzer run. New inputs go to a
# scratch folder, so the seed corpus in the repository is only read.
set -u
bin=$1 seeds=$2 secs=$3
# A report of undefined behaviour ends the run with a failure, as a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$seeds"
"$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work" "$seeds"
rc=$?
if [ $rc -ne 0 ]; then
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$f" ] && { echo "artifact: $f"; xxd "$f" | head -20; }
  done
fi
exit $rc
