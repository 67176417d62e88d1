#!/usr/bin/env bash
# Meter benchmarks in a Release build: the cost of one refresh tick (OpenGL and LED bars) and of
# one GL bar frame made back to back and as often as the meter makes them, beside the least any
# GL frame costs that often (one quad drawn, one pixel read back), then the container's
# CPU share at 30 Hz while it meters a live virtual queue of speech-like sound, as the record
# screen does (one channel, llvmpipe on the calling thread as the app sets it).
# Shorter runs for comparison: LED bars; a steady tone; OpenGL with Mesa's own thread default.
# Each run also prints two floors under any 30 Hz meter here: an empty timer at the same period,
# and a widget repainting one light-sized patch with a single fill on every tick.
# The last line is the app's configuration, OpenGL bars, over SECONDS: "meter-cpu-percent P".
# usage: bench/meters/meter_cpu.sh [SECONDS]   (default 60; from the bench build: scripts/bench)
# QT_SCALE_FACTOR sets the device pixel ratio (default 1).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVREL_BENCH_BUILD:-build-bench}
seconds=${1:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_SCALE_FACTOR=${QT_SCALE_FACTOR:-1}
cpu=$build/bench/meters/meters_cpu
[[ -x $cpu ]] || { echo "missing $cpu: run scripts/bench" >&2; exit 1; }

"$build/bench/meters/meters_bench" 2>/dev/null
echo "# One GL bar frame, back to back and a refresh period apart; the least GL frame (median, microseconds)"
"$cpu" --gl-frame-cost 2>/dev/null
echo "# LED bars, speech-like, 30 s"
"$cpu" --led --seconds 30 --baseline 10 2>/dev/null | sed 's/^/led-/'
echo "# OpenGL bars, a steady tone, 30 s"
"$cpu" --tone --seconds 30 --baseline 10 2>/dev/null | sed 's/^/gl-tone-/'
echo "# OpenGL bars, Mesa's default threads, speech-like, 30 s"
"$cpu" --mesa-threads --seconds 30 --baseline 10 2>/dev/null |
  sed 's/^/gl-mesa-threads-/'
echo "# OpenGL bars as the app runs them, speech-like, $seconds s"
"$cpu" --seconds "$seconds" --baseline 20 2>/dev/null
