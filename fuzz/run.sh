#!/usr/bin/env bash
# Run every fuzz target for a short time: bash fuzz/run.sh <folder of targets> [seconds each]
set -euo pipefail
targets=$1
seconds=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
testdata=${KR_TESTDATA:-$(cd "$here/../../shared/testdata" 2>/dev/null && pwd || true)}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "$targets"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$targets/runs/$name"
  mkdir -p "$work/corpus"
  seeds=()
  [ -d "$here/seeds/${name#fuzz_}" ] && seeds+=("$here/seeds/${name#fuzz_}")
  if [ "$name" = fuzz_png ] && [ -n "$testdata" ]; then
    seeds+=("$testdata/png/pngsuite" "$testdata/png/crashers")
  fi
  echo "== $name ($seconds s)"
  if ! (cd "$work" && "$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=0 corpus "${seeds[@]}" > log.txt 2>&1); then
    tail -40 "$work/log.txt"
    echo "$name failed; the input that broke it is in $work"
    status=1
  else
    grep -E '^Done' "$work/log.txt" || true
  fi
done
exit $status
