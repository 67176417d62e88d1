#!/usr/bin/env bash
# Runs the CAF reader fuzzer for a short while from the reference corpus.
# Usage: run_fuzz.sh FUZZER SEED_DIR SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
if [[ ! -x "$fuzzer" ]]; then
  echo "CAF reader fuzzer not built: clang++ with libFuzzer is needed" \
       "(Debian: apt-get install clang libclang-rt-14-dev), then reconfigure." >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$seeds"/*.caf "$work/corpus/"
cd "$work"
# Allocations are bounded by the input's size: anything near 32 MiB from inputs of at most
# 128 KiB is a fault.
"$fuzzer" -max_total_time="$seconds" -max_len=131072 -malloc_limit_mb=32 -rss_limit_mb=1024 \
  -timeout=10 -print_final_stats=1 corpus
