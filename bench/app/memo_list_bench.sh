#!/usr/bin/env bash
# Opens the memo list on a library of 10,000 memos (real CAF files of 2 s): time from the segue
# to the list's first shown frame, and the app's resident memory then; from the bench build
# (scripts/bench builds it).
# Last line: first-frame-ms T rss-mb M   (median of 3 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${MEMOS:-10000}
build=${TAVREL_BENCH_BUILD:-build-bench}
[[ -x $build/Classes/tavrel && -x $build/bench/app/tavrel-make-library ]] ||
  { echo "missing the app or tavrel-make-library in $build: run scripts/bench" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache QT_QPA_PLATFORM=offscreen
"$build/bench/app/tavrel-make-library" "$count" 2 2>/dev/null
echo "library: $count memos, $(du -sh "$XDG_DATA_HOME/tavrel/Documents" | cut -f1)"

runs=()
for i in 1 2 3; do
  line=$("$build/Classes/tavrel" --audio virtual --bench-memo-list 2>/dev/null |
         grep '^memo-list-first-frame-ms')
  echo "$line"
  runs+=("$(echo "$line" | awk '{print $2, $4}')")
done
median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
# What the list adds: the app on the same library, settled on its record screen.
idle=$("$build/Classes/tavrel" --audio virtual --bench-memory 0 2>/dev/null |
       awk '/^memory-idle-mb/ {print $2}')
adds=$(awk -v list="${median#* }" -v idle="$idle" 'BEGIN {printf "%.1f", list - idle}')
echo "idle on the record screen: $idle MB; the list adds $adds MB"
echo "first-frame-ms ${median% *} rss-mb ${median#* } list-adds-mb $adds"
