#!/usr/bin/env bash
# Runs each fuzz target for the given seconds (default 60), seeded from fuzz/corpus/<target>
# and, for the reader, the GIFs of the shared corpus and test/fixtures where present (each
# behind a settings byte, which is how that target reads its input). What a run adds is kept
# in fuzz/out/corpus-<target> for the next run. Fails on any finding; the input that found
# it is left as fuzz/out/<target>_fuzz-crash-* (or -leak-, -timeout-, -oom-).
# Usage: fuzz/run.sh [seconds] [target ...]   (targets as in fuzz/out, e.g. reader_fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash fuzz/build.sh >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(ls fuzz/out | grep '_fuzz$'))

# GIF files as reader inputs: each once with all checks off and once with every option set.
gif_seeds=fuzz/out/seeds-reader
rm -rf "$gif_seeds" && mkdir -p "$gif_seeds"
for dir in ../shared/corpus/gifs test/fixtures; do
  [ -d "$dir" ] || continue
  for f in "$dir"/*.gif; do
    [ -f "$f" ] || continue
    base=$(basename "$f" .gif)
    { printf '\000'; cat "$f"; } >"$gif_seeds/$base-00"
    { printf '\227'; cat "$f"; } >"$gif_seeds/$base-97"
  done
done

# The same files as edit inputs, behind the 8 bytes that pick an edit: a resize with a crop,
# and a frame range with a speed.
edit_seeds=fuzz/out/seeds-edit
rm -rf "$edit_seeds" && mkdir -p "$edit_seeds"
for f in "$gif_seeds"/*-00; do
  [ -f "$f" ] || continue
  base=$(basename "$f" -00)
  { printf '\000\000\000\041\047\063\241\000'; tail -c +2 "$f"; } >"$edit_seeds/$base-resize"
  { printf '\001\005\002\000\000\000\000\040'; tail -c +2 "$f"; } >"$edit_seeds/$base-frames"
done

status=0
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  work="fuzz/out/corpus-$name"
  mkdir -p "$work" "fuzz/corpus/$name"
  seeds=("fuzz/corpus/$name")
  [ "$name" = reader ] && seeds+=("$gif_seeds")
  [ "$name" = edit ] && seeds+=("$edit_seeds")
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
