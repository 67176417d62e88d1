#!/usr/bin/env bash
# Whole-app CPU while recording one minute in real time (virtual device, GL meter at 30 Hz),
# and start-up time to the first shown frame (median of 5 launches). Release build.
# Last line: cpu-percent P first-frame-ms T
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${RECORD_SECONDS:-60}
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF \
  -DTAVREL_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target tavrel tavrel-make-library >/dev/null
app=build-rel/Classes/tavrel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=offscreen

frames=()
for i in 1 2 3 4 5; do
  t0=$(date +%s%N)
  at=$("$app" --audio virtual --bench-first-frame --quit-after 1500 2>/dev/null |
       awk '/^first-frame-at-ns/ {print $2}')
  frames+=($(( (at - t0) / 1000000 )))
done
first=$(printf '%s\n' "${frames[@]}" | sort -n | sed -n 3p)
echo "first frame (ms) over 5 launches: ${frames[*]}"

cpu=$("$app" --audio virtual --bench-record "$seconds" 2>/dev/null |
      awk '/^record-cpu-percent/ {print $2}')
echo "recording $seconds s: $cpu% of one core"
echo "cpu-percent $cpu first-frame-ms $first"
