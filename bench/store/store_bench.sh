#!/usr/bin/env bash
# Filing a memo and listing memos newest first at 100 / 1,000 / 10,000 memos (Google Benchmark
# table), from the bench build (scripts/bench builds it).
# Last line: add-ms A list-ms L   (wall time per call at 10,000 memos)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVREL_BENCH_BUILD:-build-bench}
bench=$build/bench/store/store_bench
[[ -x $bench ]] || { echo "missing $bench: run scripts/bench" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
print(f'add-ms {ms("StoreFixture/AddCellInfo/10000"):.3f} '
      f'list-ms {ms("StoreFixture/ListNewestFirst/10000"):.3f}')
PY
