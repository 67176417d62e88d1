#!/usr/bin/env bash
# tavrel-cli beside the tools a user would otherwise reach for, from the bench build:
#  - `list --json` of 10,000 memos (real CAF files) against the sqlite3 shell listing the same
#    table as JSON (which reads no file headers);
#  - `export` of a one-hour take (44.1 kHz mono, 16-bit) to WAV and to FLAC against
#    sndfile-convert of the same file.
# Each figure is the median of 5 runs: wall seconds and peak resident memory.
# Last line: list-ratio R export-wav-ratio R export-flac-ratio R   (ours / theirs, wall time)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${MEMOS:-10000}
build=${TAVREL_BENCH_BUILD:-build-bench}
cli=$build/cli/tavrel-cli
[[ -x $cli && -x $build/bench/app/tavrel-make-library ]] ||
  { echo "missing tavrel-cli or tavrel-make-library in $build: run scripts/bench" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
unset TAVREL_AUDIO

# "seconds megabytes" of one run (wall time, peak resident memory), median of 5.
measure() {
  local runs=() start end
  for _ in 1 2 3 4 5; do
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    runs+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(cat "$scratch/rss")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p | awk '{printf "%.4f %.1f", $1, $2 / 1024}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

"$build/bench/app/tavrel-make-library" "$count" 2 2>/dev/null
db=$XDG_DATA_HOME/tavrel/Documents/datas.sqlite
ours=$(measure "$cli" list --json)
theirs=$(measure sqlite3 -json "$db" "SELECT * FROM memoList ORDER BY id DESC")
[ "$("$cli" list --json | grep -c '"id"')" -eq "$count" ] || { echo "list lost memos" >&2; exit 1; }
echo "list --json, $count memos: tavrel-cli ${ours% *} s ${ours#* } MB | sqlite3 ${theirs% *} s ${theirs#* } MB"
list_ratio=$(ratio "${ours% *}" "${theirs% *}")

# A one-hour take, filed by an import of ffmpeg's tone.
ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3600 -ac 1 \
  -c:a pcm_s16le "$scratch/hour.wav"
"$cli" import "$scratch/hour.wav" >/dev/null
rm "$scratch/hour.wav"
# The newest memo is the take just imported.
read -r id take < <("$cli" list --json |
  python3 -c 'import json, sys; m = json.load(sys.stdin)[0]; print(m["id"], m["file"])')
echo "take: $(du -h "$take" | cut -f1), $("$cli" list | awk 'NR == 2 { print $5 }')"
line="list-ratio $list_ratio"
for format in wav flac; do
  ours=$(measure "$cli" export "$id" "$scratch/ours.$format" --force)
  theirs=$(measure sndfile-convert -pcm16 "$take" "$scratch/theirs.$format")
  echo "export to $format: tavrel-cli ${ours% *} s ${ours#* } MB | sndfile-convert ${theirs% *} s ${theirs#* } MB"
  line="$line export-$format-ratio $(ratio "${ours% *}" "${theirs% *}")"
  rm -f "$scratch"/*."$format"
done
echo "$line"
