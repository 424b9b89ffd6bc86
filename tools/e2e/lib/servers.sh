# shellcheck shell=bash
# The end-to-end harness's servers: the X display and the dummy JACK server of a run. Sourced by
# e2e.sh.

# ---------------------------------------------------------------------------------------------
# The display

# Starts Xvfb on a display number it picks itself (so parallel runs never collide), keeping
# atoms alive across clients, then interns the window manager's close-protocol atoms: the
# framework only takes part in that protocol when they exist as it starts.
e2e_start_display() {
    local fdfile="$E2E_TMP/display"
    : >"$fdfile"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${E2E_SCREEN}x24" \
        3>"$fdfile" >"$E2E_RUN_DIR/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local deadline=$((SECONDS + E2E_WAIT_TIMEOUT))
    while ! grep -q '^[0-9][0-9]*$' "$fdfile" 2>/dev/null; do
        e2e_pid_running "$E2E_XVFB_PID" || e2e_fail "Xvfb ended at start: $(tail -n 3 "$E2E_RUN_DIR/xvfb.log" | tr '\n' ' ')"
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "Xvfb gave no display number within ${E2E_WAIT_TIMEOUT} s"
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$fdfile")"
    export DISPLAY
    unset XAUTHORITY
    "$E2E_X11" atoms >/dev/null || e2e_fail "cannot intern the close-protocol atoms on $DISPLAY"
    e2e_log "display $DISPLAY"
}

# ---------------------------------------------------------------------------------------------
# The dummy JACK server

e2e_jack_up() {
    jack_lsp 2>/dev/null | grep -q '^system:playback_1$'
}

# Starts a dummy JACK server under a name of this run's own; the application and jack_lsp find
# it through JACK_DEFAULT_SERVER, and no client may start a server of its own.
e2e_start_jack() {
    export JACK_DEFAULT_SERVER="kelvane-e2e-$$-${RANDOM}"
    export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r "$E2E_RATE" >"$E2E_RUN_DIR/jackd.log" 2>&1 &
    E2E_JACK_PID=$!
    local deadline=$((SECONDS + E2E_WAIT_TIMEOUT * 2))
    until e2e_jack_up; do
        e2e_pid_running "$E2E_JACK_PID" || e2e_fail "jackd ended at start: $(tail -n 3 "$E2E_RUN_DIR/jackd.log" | tr '\n' ' ')"
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the JACK server $JACK_DEFAULT_SERVER did not come up"
        sleep 0.1
    done
    e2e_log "JACK server $JACK_DEFAULT_SERVER (dummy, $E2E_RATE Hz)"
}

# True when the application's JACK client is connected to the server's outputs: its device is
# open and the server calls its audio callback.
e2e_jack_app_connected() {
    jack_lsp -c 2>/dev/null | awk '/^Kelvane:out_1$/ { f = 1; next } /^[^ \t]/ { f = 0 } f && /system:playback_1/ { ok = 1 } END { exit !ok }'
}
