#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a set time each, starting from the seeds in
# fuzz/corpus/<target>/; fails on the first finding (crash, leak, UBSan report, time-out or
# running out of memory). What the fuzzer learns goes to <build>/corpus/<target>/, never into
# the committed seeds; findings land in <build>/findings/.
#   bash fuzz/run.sh <build folder> <seconds per target> [target...]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
here="$(cd "$(dirname "$0")" && pwd)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$here"/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== $t: ${seconds}s"
  # -timeout: an input that takes this long is a hang. -rss_limit_mb: a leak or a blow-up.
  if ! "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "$work" "$here/corpus/$t" >"$build/findings/$t.log" 2>&1; then
    echo "!! $t found something: see $build/findings/$t.log and the $t-* files beside it"
    grep -E "ERROR|runtime error|Test unit written|SUMMARY" "$build/findings/$t.log" | head -5 || true
    failed+=("$t")
  else
    grep -E "stat::number_of_executed_units|cov: " "$build/findings/$t.log" | tail -2 || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds}s each, no findings"
