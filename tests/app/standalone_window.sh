#!/usr/bin/env bash
# Starts the standalone application and waits for its window to appear on the display.
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run under xvfb-run" >&2
    exit 1
fi
home=$(mktemp -d)
HOME="$home" "$app" >"$home/app.log" 2>&1 &
pid=$!
found=""
for _ in $(seq 1 80); do
    found=$(xdotool search --name '^Kelvane$' 2>/dev/null | head -1)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$home"
if [ -z "$found" ]; then
    echo "no window named Kelvane appeared" >&2
    exit 1
fi
echo "window $found"
