# shellcheck shell=bash
# The end-to-end harness's application: its home folder, starting it, watching it live, and
# quitting it as a window manager would. Sourced by e2e.sh.

# A fresh home folder whose settings file chooses the JACK server as the audio device (with no
# such entry the framework takes the first device type that lists a device, which is ALSA on a
# machine with a sound card). Any state from an earlier run is left out.
e2e_new_home() {
    E2E_HOME=$(mktemp -d "$E2E_TMP/home.XXXXXX") || e2e_fail "cannot make a home folder"
    mkdir -p "$E2E_HOME/.config"
    cat >"$(e2e_settings_file)" <<EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$E2E_RATE"/>
  </VALUE>
</PROPERTIES>
EOF
}

e2e_settings_file() {
    printf '%s/.config/Kelvane.settings\n' "$E2E_HOME"
}

e2e_pid_running() {
    local state
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != "Z" ]
}

e2e_app_running() {
    [ -n "$E2E_APP_PID" ] && e2e_pid_running "$E2E_APP_PID"
}

# Describes how the application ended (after `wait`): an exit status, or a signal and a core.
e2e_describe_end() {
    local status="$1" text
    if [ "$status" -gt 128 ]; then
        text="killed by signal $(kill -l "$((status - 128))" 2>/dev/null || echo "$((status - 128))")"
    else
        text="exit status $status"
    fi
    if compgen -G "$E2E_RUN_DIR/core*" >/dev/null; then
        text="$text, core dumped"
    fi
    printf '%s\n' "$text"
}

# Fails the run when the application is gone although nobody asked it to quit.
e2e_check_alive() {
    e2e_app_running && return 0
    [ -n "$E2E_APP_PID" ] || return 0
    wait "$E2E_APP_PID" 2>/dev/null
    local status=$?
    E2E_APP_PID=""
    e2e_fail "the application died ($(e2e_describe_end "$status"))"
}

e2e_find_app_window() {
    xdotool search --all --onlyvisible --pid "$E2E_APP_PID" --name '^Kelvane$' 2>/dev/null | head -n 1
}

e2e_window_painted() {
    # A window that has painted shows more than one colour.
    local spread
    spread=$(import -window "$E2E_WIN" -format '%[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }'
}

# Starts the application with the home folder E2E_HOME (e2e_new_home makes one) and waits until
# its window shows, takes the close request, has painted, and (when the run started one) plays
# through the JACK server.
e2e_start_app() {
    [ -n "$E2E_HOME" ] || e2e_new_home
    (cd "$E2E_RUN_DIR" && ulimit -c unlimited 2>/dev/null; exec env HOME="$E2E_HOME" "$E2E_APP") >>"$E2E_RUN_DIR/app.log" 2>&1 &
    E2E_APP_PID=$!
    E2E_WIN=""
    local deadline=$((SECONDS + E2E_WINDOW_TIMEOUT))
    while [ -z "$E2E_WIN" ]; do
        e2e_check_alive
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "no window named Kelvane within ${E2E_WINDOW_TIMEOUT} s"
        sleep 0.1
        E2E_WIN=$(e2e_find_app_window)
    done
    "$E2E_X11" accepts-close "$E2E_WIN" ||
        e2e_fail "the window does not take WM_DELETE_WINDOW (were the atoms interned before it started?)"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the window to paint" e2e_window_painted
    if [ -n "$E2E_JACK_PID" ]; then
        e2e_wait_for "$E2E_WAIT_TIMEOUT" "the application's JACK ports to connect" e2e_jack_app_connected
    fi
    e2e_focus_app
    e2e_geometry
    e2e_log "application pid $E2E_APP_PID, window $E2E_WIN at ${E2E_W}x${E2E_H}+${E2E_X}+${E2E_Y}"
}

# Closes the window as a window manager's close button does, then waits for the application
# to end: a hang or an unclean end (non-zero status, signal, core) fails the run.
# shellcheck disable=SC2120 # the timeout is for flows that expect a slow shutdown
e2e_quit() {
    local timeout="${1:-$E2E_QUIT_TIMEOUT}"
    e2e_check_alive
    "$E2E_X11" close "$E2E_WIN" || e2e_fail "could not send the close request to window $E2E_WIN"
    local deadline=$((SECONDS + timeout))
    while e2e_app_running; do
        [ "$SECONDS" -ge "$deadline" ] &&
            e2e_fail "hang: the application did not end within ${timeout} s of the close request"
        sleep 0.1
    done
    wait "$E2E_APP_PID" 2>/dev/null
    E2E_APP_STATUS=$?
    E2E_APP_PID="" E2E_WIN=""
    if [ "$E2E_APP_STATUS" -ne 0 ] || compgen -G "$E2E_RUN_DIR/core*" >/dev/null; then
        e2e_fail "the application did not end cleanly ($(e2e_describe_end "$E2E_APP_STATUS"))"
    fi
    [ -s "$(e2e_settings_file)" ] || e2e_fail "the application wrote no settings file on quitting"
    e2e_log "the application ended cleanly"
}
