#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEED_CORPUS SECONDS: a bounded libFuzzer run. New inputs go to a
# scratch folder, so the seed corpus in the repository is only read.
set -u
bin=$1 seeds=$2 secs=$3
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
