#!/usr/bin/env bash
# Runs each fuzz target for the given seconds (default 60), seeded from fuzz/corpus/<target>
# and, where present, the shared GIF corpus and GIFs the tests build. Fails on any finding.
# Usage: fuzz/run.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash fuzz/build.sh >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(ls fuzz/out | grep '_fuzz$'))
status=0
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  work="fuzz/out/corpus-$name"
  mkdir -p "$work" "fuzz/corpus/$name"
  seeds=("fuzz/corpus/$name")
  if [ "$name" != hex ]; then
    [ -d ../shared/corpus/gifs ] && seeds+=(../shared/corpus/gifs)
    [ -d test/fixtures ] && seeds+=(test/fixtures)
  fi
  echo "== $t for ${seconds}s"
  if ! "fuzz/out/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="fuzz/out/$t-" -print_final_stats=1 "$work" "${seeds[@]}" \
        >"fuzz/out/$t.log" 2>&1; then
    echo "finding in $t:"; tail -40 "fuzz/out/$t.log"; status=1
  else
    grep -E "stat::number_of_executed_units|Done" "fuzz/out/$t.log" | tail -2
  fi
done
exit $status
