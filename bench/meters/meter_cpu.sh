#!/usr/bin/env bash
# Meter benchmarks in a Release build: the cost of one refresh tick (OpenGL and LED bars), then
# the container's CPU share at 30 Hz over a minute of metering a live virtual queue.
# usage: bench/meters/meter_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build-meters-rel, 60)
# QT_SCALE_FACTOR sets the device pixel ratio (default 2, the phone profile's scale).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-meters-rel}
seconds=${2:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_SCALE_FACTOR=${QT_SCALE_FACTOR:-2}
cmake --build "$build" --target meters_bench meters_cpu >/dev/null
"$build/bench/meters/meters_bench"
# Its last line is the meter's share: meter-cpu-percent P
"$build/bench/meters/meters_cpu" --seconds "$seconds"
