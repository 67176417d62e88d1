#!/usr/bin/env bash
# Meter benchmarks in a Release build: the cost of one refresh tick (OpenGL and LED bars), then
# the container's CPU share at 30 Hz while it meters a live virtual queue. Two shorter runs for
# comparison (LED bars; OpenGL bars with llvmpipe rasterising on the calling thread), then the
# app's default, OpenGL bars, over a minute: the last line is its share, "meter-cpu-percent P".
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
echo "# LED bars, 30 s"
"$cpu" --led --seconds 30 --baseline 10 2>/dev/null | sed 's/^/led-/'
echo "# OpenGL bars, LP_NUM_THREADS=0, 30 s"
LP_NUM_THREADS=0 "$cpu" --seconds 30 --baseline 10 2>/dev/null | sed 's/^/gl-single-thread-/'
echo "# OpenGL bars (the app's default), $seconds s"
"$cpu" --seconds "$seconds" --baseline 20 2>/dev/null
