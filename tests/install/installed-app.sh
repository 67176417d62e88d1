#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and runs the installed programs from it, the
# prefix read-only, each with an empty data home: they must take their resources from
# <prefix>/share/tavrel, copy the seed database out of it, and leave the prefix as it was.
# As root (where write bits do not stop anything) the programs run in a mount namespace with
# the prefix mounted read-only and the build tree's resources hidden, so that nothing can fall
# back on them.
# Usage: installed-app.sh BUILD-DIR SCRATCH-DIR APP-ID
set -euo pipefail
build=$(realpath "$1")
scratch=$2
id=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ ! -d "$scratch" ] || { chmod -R u+w "$scratch"; rm -rf "$scratch"; }
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# PNG width and height from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }

expected=(bin/tavrel bin/tavrel-cli libexec/tavrel-cli-audio libexec/tavrel-cli-transfer
          libexec/tavrel-cli-cloud share/tavrel/Info.plist share/tavrel/datas.sqlite
          "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
          "share/icons/hicolor/scalable/apps/$id.svg")
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for d in ui images; do
  [ -n "$(ls -A "$prefix/share/tavrel/$d" 2>/dev/null)" ] || fail "not installed: share/tavrel/$d/"
done
for n in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${n}x$n/apps/$id.png
  if [ ! -f "$png" ]; then
    fail "not installed: ${png#"$prefix"/}"
  elif [ "$(png_size "$png")" != "${n}x$n" ]; then
    fail "${png#"$prefix"/} is $(png_size "$png"), not ${n}x$n"
  fi
done

chmod -R a-w "$prefix"
snapshot() { (cd "$prefix" && find . -printf '%p %y %s %T@ %m\n' | sort); }
snapshot >"$scratch/before.txt"

isolate=()
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
  mkdir -p "$scratch/empty"
  # shellcheck disable=SC2016  # expanded by the inner bash
  isolate=(unshare -m --propagation private bash -c 'mount --bind -o ro "$1" "$1" &&
    { [ ! -d "$2" ] || mount --bind "$3" "$2"; } && shift 3 && exec "$@"' _
    "$prefix" "$build/resources" "$scratch/empty")
fi

# run HOME-NAME LOG CMD...: runs CMD with XDG folders of its own under the scratch folder.
run() {
  local home=$scratch/$1 log=$scratch/$2 rc=0
  shift 2
  mkdir -p "$home/data" "$home/config"
  env -u TAVREL_RESOURCES -u TAVREL_AUDIO QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    timeout 120 "${isolate[@]}" "$@" >"$log" 2>&1 || rc=$?
  return "$rc"
}
seed_line="defaultDBPath = $prefix/share/tavrel/datas.sqlite"

# The app: shows its window (a picture of it is saved), files its library from the seed.
if ! run app app.log "$prefix/bin/tavrel" --audio virtual --quit-after 20000 \
    --screenshot "$scratch/window.png"; then
  fail "the installed tavrel failed:"; tail -n 20 "$scratch/app.log"
fi
grep -qF "$seed_line" "$scratch/app.log" || fail "tavrel did not seed from the prefix"
[ -s "$scratch/app/data/tavrel/Documents/datas.sqlite" ] || fail "tavrel made no library"
if [ ! -s "$scratch/window.png" ] || [ "$(head -c 4 "$scratch/window.png" | tail -c 3)" != PNG ]; then
  fail "tavrel saved no picture of its window"
fi

# tavrel-cli: a change to a new library seeds it from the prefix; then it lists.
run cli cli-add.log "$prefix/bin/tavrel-cli" --verbose label add Installed ||
  { fail "tavrel-cli label add failed:"; tail -n 20 "$scratch/cli-add.log"; }
grep -qF "$seed_line" "$scratch/cli-add.log" || fail "tavrel-cli did not seed from the prefix"
run cli cli-labels.log "$prefix/bin/tavrel-cli" labels ||
  { fail "tavrel-cli labels failed:"; cat "$scratch/cli-labels.log"; }
grep -q Installed "$scratch/cli-labels.log" || fail "tavrel-cli labels lacks the new label"
run app cli-list.log "$prefix/bin/tavrel-cli" list ||
  { fail "tavrel-cli list failed:"; cat "$scratch/cli-list.log"; }

# The commands tavrel-cli hands to its helpers in libexec/: each runs, and a helper seeds a new
# library from the prefix as tavrel-cli does.
run take cli-record.log "$prefix/bin/tavrel-cli" --verbose record --seconds 1 \
    --audio virtual:input=tone:440 || { fail "tavrel-cli record failed:"; tail -n 20 "$scratch/cli-record.log"; }
grep -qF "$seed_line" "$scratch/cli-record.log" || fail "tavrel-cli record did not seed from the prefix"
run take cli-export.log "$prefix/bin/tavrel-cli" export 1 "$scratch/take.wav" ||
  { fail "tavrel-cli export failed:"; cat "$scratch/cli-export.log"; }
[ -s "$scratch/take.wav" ] || fail "tavrel-cli export wrote no file"
# No container is set: the network helper runs and says so.
if run take cli-backup.log "$prefix/bin/tavrel-cli" backup ||
    ! grep -q "no cloud container is set" "$scratch/cli-backup.log"; then
  fail "tavrel-cli backup did not run as expected:"; cat "$scratch/cli-backup.log"
fi

snapshot >"$scratch/after.txt"
diff -u "$scratch/before.txt" "$scratch/after.txt" >"$scratch/prefix.diff" ||
  { fail "the programs changed the installed prefix:"; head -n 20 "$scratch/prefix.diff"; }

echo "installed-app: ${isolate:+read-only mount, }$failures failure(s); logs in $scratch"
[ "$failures" -eq 0 ]
