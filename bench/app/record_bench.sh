#!/usr/bin/env bash
# Whole-app CPU while recording one minute of speech-like sound in real time (virtual device, GL
# meter at 30 Hz), and start-up time to the first shown frame (median of 5 launches), from the
# bench build (scripts/bench builds it).
# Last line: cpu-percent P first-frame-ms T rss-idle-mb A rss-recording-mb B
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${RECORD_SECONDS:-60}
build=${TAVREL_BENCH_BUILD:-build-bench}
[[ -x $build/Classes/tavrel ]] || { echo "missing $build/Classes/tavrel: run scripts/bench" >&2; exit 1; }
[[ -x $build/bench/support/speech_wav ]] || { echo "missing speech_wav: run scripts/bench" >&2; exit 1; }
app=$build/Classes/tavrel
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

# Someone talking, as the microphone would hear them (bench/support/SpeechLike).
"$build/bench/support/speech_wav" "$scratch/speech.wav" 30 1
cpu=$("$app" --audio "virtual:loop=1,input=file:$scratch/speech.wav" --bench-record "$seconds" \
      2>/dev/null | awk '/^record-cpu-percent/ {print $2}')
echo "recording $seconds s of speech-like sound: $cpu% of one core"

# Resident memory at idle, after a minute of recording and at the end of the take
# (MEMORY_SECONDS, default 60; 600 shows whether a ten-minute take grows).
memory=$("$app" --audio "virtual:loop=1,input=file:$scratch/speech.wav" \
         --bench-memory "${MEMORY_SECONDS:-60}" 2>/dev/null | grep '^memory-idle-mb')
echo "$memory"
idle=$(awk '{print $2}' <<<"$memory")
recording=$(awk '{print $6}' <<<"$memory")
echo "cpu-percent $cpu first-frame-ms $first rss-idle-mb $idle rss-recording-mb $recording"
