#!/usr/bin/env bash
# The player at 2x beside the rubberband tool at 2x, from the bench build, on a one-hour memo of
# the speech-like signal (bench/support):
#  - ours: `tavrel-cli play ID --speed 2` through the virtual device in real time for $SECONDS_PLAYED
#    (30) seconds of wall time, the process's CPU read from /proc/PID/task/*/schedstat (every
#    thread: main loop, device clock, the queue's callback thread where the stretching runs);
#  - the tool: `rubberband -T2` (R2 engine, as ours) on the first $TOOL_SECONDS (300) seconds of
#    the same audio, in its real-time mode (--realtime) and its offline default, user + system CPU.
# Figures are CPU seconds per second of memo audio. Median of 3 runs each.
# Last line: speed2-cpu-ratio S   (ours / the tool's real-time mode)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVREL_BENCH_BUILD:-build-bench}
cli=$build/cli/tavrel-cli
speech=$build/bench/support/speech_wav
played=${SECONDS_PLAYED:-30}
clip=${TOOL_SECONDS:-300}
[[ -x $cli && -x $speech ]] || { echo "missing tavrel-cli or speech_wav in $build: run scripts/bench" >&2; exit 1; }
command -v rubberband >/dev/null || { echo "rubberband missing: scripts/deps bench" >&2; exit 1; }
scratch=$(mktemp -d)
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
unset TAVREL_AUDIO

"$speech" "$scratch/hour.wav" 3600 1 44100
"$cli" import "$scratch/hour.wav" >/dev/null
read -r id take < <("$cli" list --json |
  python3 -c 'import json, sys; m = json.load(sys.stdin)[0]; print(m["id"], m["file"])')
ffmpeg -v error -i "$scratch/hour.wav" -t "$clip" -c:a pcm_s16le "$scratch/clip.wav"
rm "$scratch/hour.wav"
echo "memo: $(du -h "$take" | cut -f1), one hour of speech-like audio, 44.1 kHz mono 16-bit"

# Nanoseconds on CPU of every thread of process $1.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
median() { sort -g | sed -n 2p; }

ours_run() {
  "$cli" play "$id" --speed 2 --audio virtual:output=none >/dev/null 2>&1 &
  player=$!
  sleep 2 # past the start: the stretcher made, the queue running
  local c0 t0 c1 t1
  c0=$(cpu_ns "$player"); t0=$EPOCHREALTIME
  sleep "$played"
  c1=$(cpu_ns "$player"); t1=$EPOCHREALTIME
  kill -INT "$player"; wait "$player" || true; player=
  # At 2x each second of wall time plays two seconds of the memo.
  awk -v c="$((c1 - c0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", c / 1e9 / ((b - a) * 2) }'
}
tool_run() {
  /usr/bin/time -f '%U %S' -o "$scratch/cpu" rubberband -q -T2 "$@" "$scratch/clip.wav" "$scratch/out.wav" >/dev/null 2>&1
  awk -v n="$clip" '{ printf "%.6f\n", ($1 + $2) / n }' "$scratch/cpu"
}

ours=$(for _ in 1 2 3; do ours_run; done | median)
realtime=$(for _ in 1 2 3; do tool_run --realtime; done | median)
offline=$(for _ in 1 2 3; do tool_run; done | median)
echo "CPU s per s of audio at 2x: tavrel-cli play $ours | rubberband --realtime $realtime | rubberband (offline) $offline"
awk -v o="$ours" -v r="$realtime" -v f="$offline" \
  'BEGIN { printf "ours / offline: %.2f\nspeed2-cpu-ratio %.2f\n", (f > 0 ? o / f : 0), (r > 0 ? o / r : 0) }'
