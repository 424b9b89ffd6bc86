#!/usr/bin/env bash
# The end-to-end harness must fail a run whose application crashes, hangs on quitting, or
# shows no effect of an action, and clean up after itself even then: each case here is a
# small flow that has to fail with the right message, leaving no process and no folder behind.
#
#   selftest.sh --app APP --x11 E2E_X11 --state KELVANE_STATE --zones KELVANE_ZONES
# shellcheck disable=SC2317 # the flows are called by name, through e2e_main
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--case" ]; then
    # One case, in a process of its own (a failing flow ends its process).
    # shellcheck source=tools/e2e/e2e.sh
    source "$here/e2e.sh"
    case_name="$2"
    shift 2

    # Without a JACK server: these cases are about the harness, and several JACK servers
    # starting at once on a small machine do not always take their clients.
    flow_start() {
        e2e_start_display
        e2e_start_app
        printf 'SELFTEST pids app=%s jack=%s xvfb=%s tmp=%s\n' "$E2E_APP_PID" "$E2E_JACK_PID" "$E2E_XVFB_PID" "$E2E_TMP"
    }
    flow_crash() {
        flow_start
        e2e_step "crash"
        kill -SEGV "$E2E_APP_PID"
        e2e_wait_for 10 "the crash to end the process" false
    }
    flow_hang() {
        flow_start
        e2e_step "hang"
        kill -STOP "$E2E_APP_PID"
        E2E_QUIT_TIMEOUT=3
        e2e_quit
    }
    flow_no_effect() {
        flow_start
        e2e_step "no effect"
        e2e_move $((E2E_X + E2E_W + 50)) $((E2E_Y + E2E_H + 50))
        e2e_shot_canvas before
        e2e_move $((E2E_X + E2E_W + 80)) $((E2E_Y + E2E_H + 80)) # still off the window
        e2e_shot_canvas after
        # The keys, where nothing animates (the screen and the tube always move).
        e2e_expect_visible_change before after "moving the pointer outside" "$(e2e_zone_region keys)"
    }
    flow_wrong_value() {
        flow_start
        e2e_step "quit"
        e2e_quit
        e2e_step "check"
        e2e_expect_text wildness NUKE
    }
    e2e_main --flow "$case_name" "$@"
    exit $?
fi

# The cases run at once, each on its own display and JACK server, as parallel runs of the
# harness would.
results=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-e2e-selftest.XXXXXX") || exit 1
trap 'rm -rf -- "$results"' EXIT
cases=(crash hang no_effect wrong_value)
for name in "${cases[@]}"; do
    { "$0" --case "$name" "$@" >"$results/$name.out" 2>&1; echo $? >"$results/$name.rc"; } &
done
wait

failures=0
check() {
    local name="$1" expected="$2"
    local out rc
    out=$(cat "$results/$name.out")
    rc=$(cat "$results/$name.rc")
    local pids tmp
    pids=$(sed -n 's/^SELFTEST pids app=\([0-9]*\) jack=\([0-9]*\) xvfb=\([0-9]*\) tmp=\(.*\)$/\1 \2 \3/p' <<<"$out")
    tmp=$(sed -n 's/^SELFTEST pids .* tmp=\(.*\)$/\1/p' <<<"$out")
    local problem=""
    if [ "$rc" -ne 1 ]; then
        problem="exit status $rc, expected 1"
    elif ! grep -qF -- "$expected" <<<"$out"; then
        problem="no line saying '$expected'"
    elif [ -z "$pids" ]; then
        problem="the case did not start"
    else
        local pid
        for pid in $pids; do
            [ -d "/proc/$pid" ] && problem="process $pid is still there"
        done
        [ -n "$tmp" ] && [ -e "$tmp" ] && problem="$tmp is still there"
    fi
    if [ -n "$problem" ]; then
        printf 'FAIL %s: %s\n%s\n' "$name" "$problem" "$out" | sed '2,$s/^/    /'
        failures=$((failures + 1))
    else
        printf 'ok   %s: %s\n' "$name" "$(grep -F -- "FAILED" <<<"$out" | head -n 1)"
    fi
}

check crash 'the application died (killed by signal SEGV'
check hang 'hang: the application did not end within 3 s'
check no_effect 'moving the pointer outside: the window looks the same as before'
check wrong_value 'parameter wildness (as text): expected = NUKE, found '"'"'ARMED'"'"

if [ "$failures" -eq 0 ]; then
    echo "selftest: every case failed as it should, and cleaned up"
else
    echo "selftest: $failures case(s) wrong"
fi
[ "$failures" -eq 0 ]
