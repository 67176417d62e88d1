#!/usr/bin/env bash
# The sound server's work for a capture stream, set up as on a desktop: a PulseAudio server of our
# own, a player (pacat, at its default latency) playing a tone into a null sink at 44.1 kHz whose
# monitor is the default source, captured at our format (48 kHz, 2 channels, 16-bit: the server
# resamples). For arecord (its defaults), tavrel-cli record and the app (the record screen):
#   - the server's CPU while each records, over SECONDS of steady recording (read from the
#     server's /proc schedstat, less what the server spends with only the player);
#   - press to first sample, by a marker: with a 5 ms reader beside ours (the source then delivers
#     in small blocks, as a microphone does) the player is stopped a measured time after the press
#     and the tone's end is looked for in the file; the file starts that much after the press.
#     The press is the program's launch for arecord and tavrel-cli, the app's "Starting a take"
#     log line for the app (pressed 2 s after launch, and again at launch);
#   - the server's CPU while the app shows the record screen without recording.
# usage: bench/audio/pulse_capture_bench.sh [SECONDS]   (default 60; scripts/bench builds the
#   programs). ARECORD_PERIODS="1024 4800" adds arecord's server CPU at those period sizes.
# Last line: "server-ratio R start-ms S idle-server-cpu-percent I": R the app's or tavrel-cli's
# server CPU over arecord's, whichever is larger (goal <= 1.5); S the latest first sample of the
# app's and tavrel-cli's takes (goal <= 50); I the server's CPU, in % of a core, with the app idle
# on the record screen (goal <= 0.05).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${TAVREL_BENCH_BUILD:-build-bench}
cli=$PWD/$build/cli/tavrel-cli
app=$PWD/$build/Classes/tavrel
[[ $build = /* ]] && cli=$build/cli/tavrel-cli app=$build/Classes/tavrel
for program in "$cli" "$app"; do
  [[ -x $program ]] || { echo "missing $program: run scripts/bench" >&2; exit 1; }
done
for tool in pulseaudio pactl pacat parec arecord ffmpeg ffprobe python3; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/deps bench)" >&2; exit 1; }
done

scratch=$(mktemp -d)
server= player= feeder= reader=
stop_pid() { [[ -n $1 ]] && kill -9 "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() {
  stop_pid "$reader"
  stop_pid "$player"
  stop_pid "$feeder"
  stop_pid "$server"
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/run" "$scratch/home"
chmod 700 "$scratch/run"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$scratch/home/.asoundrc"
echo 'autospawn = no' >"$scratch/client.conf"
cat >"$scratch/server.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=desk rate=44100 channels=2
set-default-sink desk
set-default-source desk.monitor
PA
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run PULSE_RUNTIME_PATH=$scratch/run/pulse
export PULSE_SERVER=unix:$scratch/run/pulse/native PULSE_CLIENTCONFIG=$scratch/client.conf
export QT_QPA_PLATFORM=offscreen
pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
  --log-target=stderr -F "$scratch/server.pa" 2>"$scratch/server.log" &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the PulseAudio server did not start" >&2; exit 1; }

# Ten seconds of a 441 Hz tone, 44.1 kHz stereo, played over and over.
python3 - "$scratch/tone.raw" <<'PY'
import math, struct, sys
frames = [int(16000 * math.sin(2 * math.pi * 441 * n / 44100)) for n in range(441000)]
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<hh", v, v) for v in frames))
PY
mkfifo "$scratch/tone.fifo"
start_player() {
  (while :; do cat "$scratch/tone.raw"; done) >"$scratch/tone.fifo" 2>/dev/null &
  feeder=$!
  pacat --playback --rate=44100 --channels=2 --format=s16le <"$scratch/tone.fifo" &
  player=$!
}
stop_player() { stop_pid "$player"; stop_pid "$feeder"; player= feeder=; }

now_ns() { date +%s%N; }
# Nanoseconds the server's threads have run (the scheduler's own count: finer than clock ticks).
server_ns() { cat /proc/"$server"/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
# The server's CPU, in % of a core, over `seconds` from `warmup` seconds on.
server_cpu_over() {
  local warmup=$1 s0 t0 s1 t1
  sleep "$warmup"
  s0=$(server_ns) t0=$(now_ns)
  sleep "$seconds"
  s1=$(server_ns) t1=$(now_ns)
  awk -v ds=$((s1 - s0)) -v ns=$((t1 - t0)) 'BEGIN {printf "%.3f", 100 * ds / ns}'
}
# A fresh data folder for each run of ours.
fresh_data() {
  rm -rf "$scratch/data" "$scratch/config"
  mkdir -p "$scratch/data" "$scratch/config"
  export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
}
newest_take() { find "$scratch/data" -name '*.caf' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-; }
# "2026-12-17 19:50:01.123 tavrel[12] Starting a take" -> nanoseconds since the epoch.
press_ns() {
  local line
  line=$(grep -m1 'Starting a take' "$1") || return 1
  date -d "$(cut -d' ' -f1-2 <<<"$line")" +%s%N
}
# Frames of FILE up to the end of the tone, and its rate.
tone_end() {
  ffmpeg -v error -i "$1" -f s16le -acodec pcm_s16le -ac 1 - | python3 -c '
import sys, array
s = array.array("h", sys.stdin.buffer.read())
last = max((i for i, v in enumerate(s) if abs(v) > 3000), default=-1)
print(last + 1, len(s))'
}
# Milliseconds from the press to the first sample: the tone ends `marker - press` after the
# press; found `end` frames into the file, the file started the difference after the press.
start_ms() {
  local file=$1 press=$2 marker=$3 end total rate
  rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$file")
  read -r end total < <(tone_end "$file")
  ((end > 0 && end < total)) || { echo "no marker in $file" >&2; echo nan; return; }
  awk -v p="$press" -v m="$marker" -v e="$end" -v r="$rate" \
    'BEGIN {printf "%.1f", ((m - p) / 1e6) - 1000 * e / r}'
}

# Server CPU, steady recording, no reader: the source goes at the player's pace.
start_player
sleep 3
base=$(server_cpu_over 0)
echo "server with the player only:      $base% of a core"

cpu_of_run() { # the server's CPU for a recording program started with "$@"
  local pid cpu
  "$@" >"$scratch/run.out" 2>"$scratch/run.err" &
  pid=$!
  cpu=$(server_cpu_over 2)
  wait "$pid" || { echo "failed: $*" >&2; cat "$scratch/run.err" >&2; }
  awk -v c="$cpu" -v b="$base" 'BEGIN {printf "%.3f", c - b}'
}
arecord_cpu=$(cpu_of_run arecord -q -D default -f S16_LE -r 48000 -c 2 -d $((seconds + 3)) \
  "$scratch/a.wav")
echo "arecord (its defaults):           server $arecord_cpu% for the stream"
for period in ${ARECORD_PERIODS:-}; do
  c=$(cpu_of_run arecord -q -D default -f S16_LE -r 48000 -c 2 --period-size="$period" \
    --buffer-size=$((period * 4)) -d $((seconds + 3)) "$scratch/a.wav")
  echo "arecord, period $period frames:     server $c% for the stream"
done
fresh_data
cli_cpu=$(cpu_of_run "$cli" record --seconds $((seconds + 3)) --audio alsa)
echo "tavrel-cli record:                server $cli_cpu% for the stream"
fresh_data
app_cpu=$(cpu_of_run "$app" --audio alsa --press-record 1000 --close-after $(((seconds + 4) * 1000)))
echo "app, recording:                   server $app_cpu% for the stream"
fresh_data
"$app" --audio alsa --quit-after $(((seconds + 4) * 1000)) >/dev/null 2>&1 &
idle_pid=$!
idle=$(server_cpu_over 3)
wait "$idle_pid" || true
echo "app on the record screen, idle:   server $idle% (with the player only: $base%)"

# Press to first sample, with a 5 ms reader beside: a marker a measured time after the press.
# Each run starts a player of its own, once the reader is there.
stop_player
parec --latency-msec=5 >/dev/null &
reader=$!
sleep 1
marker_run() { # PRESS-SOURCE FILE-SOURCE command...: prints the start in ms
  local how=$1 pid press marker file
  shift
  stop_player
  start_player
  sleep 2.5 # a second or so after a player starts, the server still delivers late
  fresh_data
  press=$(now_ns)
  "$@" >"$scratch/run.out" 2>"$scratch/run.err" &
  pid=$!
  if [[ $how = log ]]; then
    for _ in $(seq 200); do press_ns "$scratch/run.err" >/dev/null 2>&1 && break; sleep 0.05; done
    press=$(press_ns "$scratch/run.err") || { echo "the app did not press" >&2; echo nan; return; }
  fi
  sleep 1.5
  marker=$(now_ns)
  stop_player
  wait "$pid" || true
  case $1 in
    arecord) file=$scratch/m.wav ;;
    *) file=$(newest_take) ;;
  esac
  start_ms "$file" "$press" "$marker"
}
arecord_start=$(marker_run launch arecord -q -D default -f S16_LE -r 48000 -c 2 -d 3 "$scratch/m.wav")
cli_start=$(marker_run launch "$cli" record --seconds 3 --audio alsa)
app_start=$(marker_run log "$app" --audio alsa --press-record 2000 --close-after 5000)
app_early=$(marker_run log "$app" --audio alsa --press-record 0 --close-after 3000)
echo "press to first sample (ms), small-block source: arecord $arecord_start," \
  "tavrel-cli $cli_start, app $app_start, app pressed at launch $app_early"

awk -v a="$arecord_cpu" -v c="$cli_cpu" -v p="$app_cpu" -v s1="$cli_start" -v s2="$app_start" \
  -v s3="$app_early" -v i="$idle" 'BEGIN {
    r = (c > p ? c : p) / (a > 0 ? a : 1e-9)
    s = s1; if (s2 > s) s = s2; if (s3 > s) s = s3
    printf "server-ratio %.2f start-ms %.1f idle-server-cpu-percent %.3f\n", r, s, i }'
