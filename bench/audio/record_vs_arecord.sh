#!/usr/bin/env bash
# Ten minutes of 48000 Hz stereo from ALSA's null capture device (zeros, no pacing): once
# through the ALSA backend and AQRecorder into a CAF file, once through arecord into a file of
# the same size. Prints the CPU seconds of each, their ratio, and whether the CAF holds every
# frame the device delivered. Goal: cpu-ratio <= 1.2, frames-lost 0.
#
# Usage: bench/audio/record_vs_arecord.sh [SECONDS]   (from the bench build: scripts/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && cd "${TAVREL_BENCH_BUILD:-build-bench}" 2>/dev/null && pwd) ||
  { echo "no bench build: run scripts/bench" >&2; exit 1; }
seconds=${1:-600}
bench=$build/bench/audio/audio_record_bench
[[ -x $bench ]] || { echo "missing $bench: run scripts/bench" >&2; exit 1; }
command -v arecord >/dev/null || { echo "arecord missing (alsa-utils)" >&2; exit 1; }

work=$(mktemp -d "$build/record-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of a command and its children, to the microsecond.
cpu_of() {
  python3 - "$work/out" "$work/err" "$@" <<'PY'
import resource, subprocess, sys
out, err, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(out, "w") as o, open(err, "w") as e:
    code = subprocess.run(cmd, stdout=o, stderr=e).returncode
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{r.ru_utime + r.ru_stime:.4f}")
sys.exit(code)
PY
}

# The take goes to the scratch folder, never to the real home.
export XDG_DATA_HOME=$work/home # absolute: a relative one would be ignored
take=$work/home/tavrel/tmp/recordedFile.caf

# Three rounds, each tool in turn; the least CPU of each counts (the machine is shared).
best_ours= best_arecord= lost=0
for round in 1 2 3; do
  ours_cpu=$(cpu_of "$bench" "$seconds" null)
  ours=$(cat "$work/out")
  delivered=$(sed -n 's/.*frames-delivered \([0-9]*\).*/\1/p' <<<"$ours")
  allocations=$(sed -n 's/.*callback-allocations \([0-9]*\).*/\1/p' <<<"$ours")
  # Frames in the take as libsndfile reads it (not our own reader).
  in_caf=$(sndfile-info "$take" | sed -n 's/^Frames *: *\([0-9]*\).*/\1/p')
  rm -f "$take"
  (( delivered - in_caf > lost )) && lost=$(( delivered - in_caf ))

  arecord_cpu=$(cpu_of arecord -q -D null -f S16_LE -r 48000 -c 2 -d "$seconds" -t raw \
    "$work/arecord.raw")
  arecord_frames=$(( $(stat -c %s "$work/arecord.raw") / 4 ))
  rm -f "$work/arecord.raw"

  echo "round $round: tavrel cpu-seconds $ours_cpu ($ours, in the CAF per sndfile-info" \
       "$in_caf); arecord cpu-seconds $arecord_cpu (frames $arecord_frames)"
  best_ours=$(awk -v a="$ours_cpu" -v b="${best_ours:-1e9}" 'BEGIN { print (a < b ? a : b) }')
  best_arecord=$(awk -v a="$arecord_cpu" -v b="${best_arecord:-1e9}" \
    'BEGIN { print (a < b ? a : b) }')
done

echo "tavrel cpu-seconds $best_ours, arecord cpu-seconds $best_arecord," \
     "callback allocations $allocations"
ratio=$(awk -v a="$best_ours" -v b="$best_arecord" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
echo "cpu-ratio $ratio frames-lost $lost"
