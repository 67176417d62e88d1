#!/usr/bin/env bash
# Checks a .deb made by scripts/package: its file name, the files it installs, its fields and
# its Depends (the libraries dpkg-shlibdeps found, those loaded at run time, no sanitizer).
# Usage: check-deb.sh PATH/tavrel_<version>_<arch>.deb [APP-ID]
set -euo pipefail
deb=$1
id=${2:-io.github.tavrel.Tavrel}
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)
check "file name is tavrel_${version}_$arch.deb" test "$(basename "$deb")" = "tavrel_${version}_$arch.deb"
check "Package is tavrel" test "$(dpkg-deb -f "$deb" Package)" = tavrel
check "Section is sound" test "$(dpkg-deb -f "$deb" Section)" = sound
check "Architecture is $arch" test "$(dpkg-deb -f "$deb" Architecture)" = "$arch"
check "has a Maintainer" test -n "$(dpkg-deb -f "$deb" Maintainer)"
check "has a Description" test -n "$(dpkg-deb -f "$deb" Description)"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
has_file() { grep -qxF "$1" <<<"$contents"; }
files=(/usr/bin/tavrel /usr/bin/tavrel-cli /usr/libexec/tavrel-cli-audio /usr/libexec/tavrel-cli-transfer
       /usr/libexec/tavrel-cli-cloud /usr/share/tavrel/Info.plist
       /usr/share/tavrel/datas.sqlite "/usr/share/applications/$id.desktop"
       "/usr/share/metainfo/$id.metainfo.xml" "/usr/share/icons/hicolor/scalable/apps/$id.svg")
for n in 16 22 24 32 48 64 128 256 512; do files+=("/usr/share/icons/hicolor/${n}x$n/apps/$id.png"); done
for f in "${files[@]}"; do check "contains $f" has_file "$f"; done
for d in ui images; do check "contains /usr/share/tavrel/$d/" grep -q "^/usr/share/tavrel/$d/." <<<"$contents"; done

# Package names from Depends, alternatives and versions dropped.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n' | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d')
needs() { grep -qxE "$1" <<<"$depends"; }
for p in 'libqt6widgets6' 'libqt6gui6' 'libqt6svg6' 'libasound2' 'libsqlite3-0' 'libsndfile1' \
         'libcurl4' 'libegl-mesa0' 'libgl1-mesa-dri' 'libc6' 'libstdc\+\+6'; do
  check "Depends on $p" needs "$p"
done
no_sanitizer() { ! grep -qE '^lib(asan|ubsan|tsan|lsan)' <<<"$depends"; }
check "no sanitizer runtime in Depends" no_sanitizer

echo "check-deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
