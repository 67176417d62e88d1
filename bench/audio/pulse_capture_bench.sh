#!/usr/bin/env bash
# The sound server's own CPU for a capture stream: a PulseAudio server of our own (a sine
# source, ALSA's default PCM routed to it), recording SECONDS with arecord and then with
# tavrel-cli through the same ALSA plugin, one after the other. What the server spends is read
# from its /proc entry over each run; the clients' own CPU is shown beside it.
# usage: bench/audio/pulse_capture_bench.sh [SECONDS]   (default 60; scripts/bench builds tavrel-cli)
# Last line: "server-cpu-percent-arecord A server-cpu-percent-tavrel T ratio R"
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${TAVREL_BENCH_BUILD:-build-bench}
cli=$build/cli/tavrel-cli
[[ -x $cli ]] || { echo "missing $cli: run scripts/bench" >&2; exit 1; }
for tool in pulseaudio pactl arecord; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/deps bench)" >&2; exit 1; }
done

scratch=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/run" "$scratch/home" "$scratch/data" "$scratch/config"
chmod 700 "$scratch/run"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$scratch/home/.asoundrc"
echo 'autospawn = no' >"$scratch/client.conf"
cat >"$scratch/server.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=bench rate=48000 channels=1
load-module module-sine-source source_name=voice rate=48000 frequency=440
set-default-sink bench
set-default-source voice
PA
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run PULSE_RUNTIME_PATH=$scratch/run/pulse
export PULSE_SERVER=unix:$scratch/run/pulse/native PULSE_CLIENTCONFIG=$scratch/client.conf
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
  --log-target=stderr -F "$scratch/server.pa" 2>"$scratch/server.log" &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the PulseAudio server did not start" >&2; exit 1; }

# Nanoseconds the server's threads have run (the scheduler's own count: finer than clock ticks).
server_ns() { cat /proc/"$server"/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
# Runs a client for the set time; prints the server's and the client's CPU in percent of a core.
measure() {
  local s0 t0 s1 t1 client
  s0=$(server_ns)
  t0=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$scratch/client.time" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  s1=$(server_ns)
  client=$(awk '{print $1 + $2}' "$scratch/client.time")
  awk -v ds=$((s1 - s0)) -v ns=$((t1 - t0)) -v c="$client" \
    'BEGIN {printf "%.3f %.2f\n", 100 * ds / ns, 100 * c / (ns / 1e9)}'
}

idle=$(measure sleep "$seconds")
echo "server idle: ${idle% *}% of a core"
arecord_run=$(measure arecord -q -D default -f S16_LE -r 48000 -c 1 -d "$seconds" "$scratch/a.wav")
echo "arecord:     server ${arecord_run% *}%, arecord ${arecord_run#* }%"
tavrel_run=$(measure "$cli" record --seconds "$seconds" --audio alsa)
echo "tavrel-cli:  server ${tavrel_run% *}%, tavrel-cli ${tavrel_run#* }%"
awk -v a="${arecord_run% *}" -v t="${tavrel_run% *}" -v i="${idle% *}" \
  'BEGIN {printf "server-cpu-percent-arecord %s server-cpu-percent-tavrel %s ratio %.2f (idle %s)\n",
          a, t, (a > 0 ? t / a : 0), i}'
