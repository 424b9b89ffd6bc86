#!/bin/sh
# Regenerates every picture in resources/ (not the fonts) from the scripts here.
# Never run by the build: the outputs are committed.
#
# Prerequisites (Debian): apt-get install -y blender python3-numpy python3-pil
#   blender 3.4 (Cycles on the CPU, no denoiser needed), the system python3 with
#   numpy and PIL. Takes about 20 minutes on 4 threads, mostly the launch button.
# Renders use 4 threads; intermediate renders go to a temporary folder.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
RES=$(cd "$HERE/../../resources" && pwd)
PY=${PYTHON:-/usr/bin/python3}
BLENDER=${BLENDER:-blender}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$HERE"

$PY panel.py "$RES/bg_comb.jpg"
$PY keycaps.py "$RES/key_grey.png" "$RES/key_lit.png"
$PY logo.py "$RES/tova_logo_sphere.svg"
$PY specimen.py "$RES/specimen_comb.png" "$RES/specimen_frames.bin"

for part in knob keyswitch; do
    "$BLENDER" -b -t 4 -P blender_parts.py -- "$part" "$TMP/$part.png" > "$TMP/$part.log" 2>&1
done
$PY finish.py knob "$TMP/knob.png" "$RES/knob_comb.png"
$PY finish.py keyswitch "$TMP/keyswitch.png" "$RES/keyswitch.png"

for state in closed open pressed; do
    "$BLENDER" -b -t 4 -P blender_parts.py -- launch "$TMP/launch_$state.png" "$state" > "$TMP/launch_$state.log" 2>&1
    $PY finish.py launch "$TMP/launch_$state.png" "$RES/launch_$state.png"
done

$PY verify.py "$RES"
