#!/usr/bin/env bash
# Backs up 1,000 memos of 10 s (44.1 kHz takes, 882 MB; every tenth in the same second as the
# one before) to a folder container and to a WebDAV server on 127.0.0.1 (rclone serve webdav),
# through the app's backup, twice (the second round over the unchanged library should send no
# audio), restores them, and merges them into a second, empty library; then does the same copies
# with cp -r and rclone copy in the same run for comparison.
# Last line: backup-s B second-round-bytes N restore-s R merge-s M rss-mb X   (WebDAV; the
# folder's figures are on the line before it; ratios against cp / rclone are printed above)
# MEMOS and SECONDS override the library's size.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVREL_BENCH_BUILD:-build-bench}
bench=$build/bench/cloud/cloud_bench
[[ -x $bench ]] || { echo "missing $bench: run scripts/bench" >&2; exit 1; }
command -v rclone >/dev/null || { echo "rclone is missing: scripts/deps test" >&2; exit 1; }
memos=${MEMOS:-1000}
seconds=${SECONDS_PER_MEMO:-10}

work=$(mktemp -d /var/tmp/tavrel-cloud-bench.XXXXXX)
server=
cleanup() {
  # The server's end (killed: 143) is not the benchmark's outcome.
  if [[ -n $server ]]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
password=bench-$RANDOM$RANDOM
mkdir -p "$work/dav"
rclone serve webdav "$work/dav" --addr "127.0.0.1:$port" --user bench --pass "$password" \
  >"$work/rclone.log" 2>&1 &
server=$!
python3 - "$port" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        break
    except OSError:
        time.sleep(0.1)
PY

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
TAVREL_BENCH_PASSWORD=$password "$bench" "$memos" "$seconds" "$work/folder" \
  "http://127.0.0.1:$port/" bench 2>"$work/app.log" | tee "$work/ours.txt"

# The same bytes copied by the usual tools, in the same run.
library=$work/data/tavrel/Documents
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  python3 -c "print(($end - $start) / 1e9)"
}
cp_backup=$(timed cp -r "$library" "$work/cp-backup")
cp_restore=$(timed cp -r "$work/cp-backup" "$work/cp-restore")
obscured=$(rclone obscure "$password")
remote=(--webdav-url "http://127.0.0.1:$port/" --webdav-user bench --webdav-pass "$obscured")
rclone_backup=$(timed rclone copy "$library" :webdav:rclone-copy "${remote[@]}" --include '*.caf')
rclone_restore=$(timed rclone copy :webdav:rclone-copy "$work/rclone-restore" "${remote[@]}")
rm -rf "$work/cp-backup" "$work/cp-restore" "$work/rclone-restore"

python3 - "$work/ours.txt" "$cp_backup" "$cp_restore" "$rclone_backup" "$rclone_restore" <<'PY'
import sys
lines = {l.split()[0]: l.split() for l in open(sys.argv[1])}
def fig(kind, name):
    l = lines[kind]
    return float(l[l.index(name) + 1])
cp_b, cp_r, rc_b, rc_r = map(float, sys.argv[2:6])
print(f"cp -r        backup-s {cp_b:.2f} restore-s {cp_r:.2f}")
print(f"rclone copy  backup-s {rc_b:.2f} restore-s {rc_r:.2f}")
for kind, b, r in (("folder", cp_b, cp_r), ("webdav", rc_b, rc_r)):
    print(f"ratio {kind} backup {fig(kind,'backup-s')/b:.2f} restore {fig(kind,'restore-s')/r:.2f} "
          f"merge {fig(kind,'merge-s')/r:.2f} (restore and merge against a copy of everything)")
rss = float(lines["rss-mb"][1])
def line(kind):
    return (f"backup-s {fig(kind,'backup-s'):.2f} "
            f"second-round-bytes {int(fig(kind,'second-round-bytes'))} "
            f"restore-s {fig(kind,'restore-s'):.2f} merge-s {fig(kind,'merge-s'):.2f} rss-mb {rss:.1f}")
print("folder " + line("folder"))
print(line("webdav"))
PY
