#!/usr/bin/env bash
# Ardour 7's own view of the built LV2, without a screen: its values, a change saved and
# reloaded, and the session left clean after saving with automation playing.
#   tools/hosts/ardour_session_check.sh [build-dir]      (needs the `ardour` package)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
bundles="$build/processor/Kelvane_artefacts/Release/LV2"
[ -d "$bundles/Kelvane.lv2" ] || { echo "no LV2 bundle in $bundles: build first" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# A home of its own: Ardour's configuration and plug-in caches stay out of the user's.
out="$(cd "$work" && HOME="$work/home" LV2_PATH="$bundles" KV_DIR="$work" \
    timeout 300 ardour7-lua "$here/ardour_session_check.lua" 2>&1)" || true
printf "%s\n" "$out" | grep -E "^(ok|FAIL|     |done|Error|error|\[ERROR\]|.*lua:)"
printf '%s\n' "$out" | grep -qx done
