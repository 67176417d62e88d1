#!/usr/bin/env bash
# The desktop entry and the AppStream data as the desktop and software centres read them.
# Usage: validate.sh DESKTOP-FILE METAINFO-FILE
set -euo pipefail
desktop-file-validate "$1"
appstreamcli validate --no-net "$2"
