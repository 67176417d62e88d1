#!/usr/bin/env bash
# Whole-app CPU while recording one minute of speech-like sound in real time (virtual device, GL
# meter at 30 Hz), and start-up time to the first shown frame (median of 5 launches), from the
# bench build (scripts/bench builds it).
# Also the app's CPU while it sits on the record screen, not recording (goal ≤ 0.1 %).
# Last line: cpu-percent P first-frame-ms T rss-idle-mb A rss-recording-mb B idle-cpu-percent I
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${RECORD_SECONDS:-60}
build=${TAVREL_BENCH_BUILD:-build-bench}
[[ -x $build/Classes/tavrel ]] || { echo "missing $build/Classes/tavrel: run scripts/bench" >&2; exit 1; }
[[ -x $build/bench/support/speech_wav ]] || { echo "missing speech_wav: run scripts/bench" >&2; exit 1; }
app=$build/Classes/tavrel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache QT_QPA_PLATFORM=offscreen

frames=()
for i in 1 2 3 4 5; do
  t0=$(date +%s%N)
  at=$("$app" --audio virtual --bench-first-frame --quit-after 1500 2>/dev/null |
       awk '/^first-frame-at-ns/ {print $2}')
  frames+=($(( (at - t0) / 1000000 )))
done
first=$(printf '%s\n' "${frames[@]}" | sort -n | sed -n 3p)
echo "first frame (ms) over 5 launches: ${frames[*]}"

# Idle on the record screen: every thread's time on a CPU (schedstat, in ns) over 20 s, once the
# launch has settled.
"$app" --audio virtual --quit-after 30000 >/dev/null 2>&1 &
pid=$!
oncpu() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {print ns + 0}'; }
sleep 5
a=$(oncpu)
sleep 20
b=$(oncpu)
wait "$pid" || true
idle_cpu=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b - a) / 20e9 * 100 }')
echo "idle on the record screen: $idle_cpu% of one core"

# Someone talking, as the microphone would hear them (bench/support/SpeechLike).
"$build/bench/support/speech_wav" "$scratch/speech.wav" 30 1
# Each take on a library of its own, as a first launch: by now the launches above have earned
# the rating prompt, and a take recorded under an alert would measure the alert's repaints.
fresh() {
  local home
  home=$(mktemp -d "$scratch/home.XXXX")
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
}
fresh
cpu=$("$app" --audio "virtual:loop=1,input=file:$scratch/speech.wav" --bench-record "$seconds" \
      2>/dev/null | awk '/^record-cpu-percent/ {print $2}')
echo "recording $seconds s of speech-like sound: $cpu% of one core"

# Resident memory at idle, after a minute of recording and at the end of the take
# (MEMORY_SECONDS, default 60; 600 shows whether a ten-minute take grows).
fresh
memory=$("$app" --audio "virtual:loop=1,input=file:$scratch/speech.wav" \
         --bench-memory "${MEMORY_SECONDS:-60}" 2>/dev/null | grep '^memory-idle-mb')
echo "$memory"
idle=$(awk '{print $2}' <<<"$memory")
recording=$(awk '{print $6}' <<<"$memory")
echo "cpu-percent $cpu first-frame-ms $first rss-idle-mb $idle rss-recording-mb $recording idle-cpu-percent $idle_cpu"
