#!/usr/bin/env bash
# Memo editing on a one-hour memo (44.1 kHz mono, 16-bit, speech-like sound with its pauses),
# from the bench build:
#  - its peaks and silence map as a waveform view asks for them: read from the file (just
#    written, so in the page cache) and then from the peaks cache, each with 1,000 columns
#    (edit_bench, median of 5, ms);
#  - `tavrel-cli trim` keeping its last 10 minutes (the kept part written and synced, the
#    original to the Trash) beside `sox in.caf out.caf trim 3000` on the same file (sox reads
#    and writes CAF through libsndfile); each the median of 5 runs, wall time, with the disk
#    synced before each run.
# Last line: peaks-ms P peaks-cached-ms C trim-ratio T   (T: tavrel-cli / sox, wall time)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVREL_BENCH_BUILD:-build-bench}
cli=$build/cli/tavrel-cli
for tool in "$cli" "$build/bench/edit/edit_bench" "$build/bench/support/speech_wav"; do
  [[ -x $tool ]] || { echo "missing $tool: run scripts/bench" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "sox is missing: scripts/deps bench installs it" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
unset TAVREL_AUDIO

# "seconds megabytes" of one run (wall time, peak resident memory), median of 5; `prepare` runs
# before each, untimed.
measure() {
  local prepare=$1 runs=() start end
  shift
  for _ in 1 2 3 4 5; do
    $prepare
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    runs+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$scratch/rss")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p | awk '{printf "%.4f %.1f", $1, $2 / 1024}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The memo, filed by an import as a recording would be.
"$build/bench/support/speech_wav" "$scratch/hour.wav" 3600 1 44100
"$cli" import "$scratch/hour.wav" >/dev/null
rm "$scratch/hour.wav"
read -r id take < <("$cli" list --json |
  python3 -c 'import json, sys; m = json.load(sys.stdin)[0]; print(m["id"], m["file"])')
cp "$take" "$scratch/original.caf"
echo "memo: $(du -h "$take" | cut -f1), $("$cli" list | awk 'NR == 2 { print $5 }')"

"$build/bench/edit/edit_bench" peaks "$take" 5 | tee "$scratch/peaks"
peaks=$(tail -n 1 "$scratch/peaks")

# Each trim starts from the whole memo, with an empty Trash.
restore() { cp "$scratch/original.caf" "$take"; rm -rf "$XDG_DATA_HOME/Trash"; }
noop() { rm -f "$scratch/sox.caf"; }
ours=$(measure restore "$cli" trim "$id" --start 3000 --end 3600)
frames=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$take")
[ "$frames" -eq $((600 * 44100)) ] || { echo "the trim kept $frames frames" >&2; exit 1; }
theirs=$(measure noop sox "$scratch/original.caf" "$scratch/sox.caf" trim 3000)
echo "trim to the last 10 min: tavrel-cli ${ours% *} s ${ours#* } MB | sox ${theirs% *} s ${theirs#* } MB"
echo "$peaks trim-ratio $(ratio "${ours% *}" "${theirs% *}")"
