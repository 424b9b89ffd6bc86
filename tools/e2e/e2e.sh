#!/usr/bin/env bash
# End-to-end runs of the built standalone application: it runs on an X display and a dummy
# JACK server of its own, is driven with the mouse and keyboard through xdotool as a user would
# drive it, is photographed, quits through its window's close request, and the state it saved
# on quitting is checked with kelvane_state.
#
#   e2e.sh --app APP --x11 E2E_X11 --state KELVANE_STATE [--out DIR] [--flow NAME]
#
# From a build folder `build/`, by hand:
#   tools/e2e/e2e.sh --app build/processor/Kelvane_artefacts/Release/Standalone/Kelvane \
#       --x11 build/tools/e2e/e2e_x11 --state build/tools/e2e/kelvane_state --out build/e2e/standalone
# or `ctest -R EndToEnd --output-on-failure` in the build folder.
#
# Sourced (`source tools/e2e/e2e.sh`), it only defines the functions: a flow is a function
# `flow_NAME` that uses them; `--flow NAME` runs it (default: standalone). Every failure names
# the step it happened in, and everything started here is stopped on exit, failed or not.
#
# Needs: Xvfb, xdotool, ImageMagick (import, convert, compare, identify), jackd and jack_lsp
# (jackd2).

# ---------------------------------------------------------------------------------------------
# Settings (a flow may change them before it starts the application)

E2E_CANVAS_W=1240            # the editor's canvas, in its own units
E2E_CANVAS_H=723
E2E_SCREEN="1600x1000"       # the virtual screen
E2E_RATE=48000               # the dummy JACK server's sample rate
E2E_BORDER=4                 # the framework's border around a resizable window's content
E2E_WINDOW_TIMEOUT=30        # seconds for the window to appear (a cold start on a busy machine)
E2E_QUIT_TIMEOUT=30          # seconds for the application to end after the close request
E2E_WAIT_TIMEOUT=30          # default for every other wait (generous: a small, busy machine)

E2E_APP="" E2E_X11="" E2E_STATE="" E2E_OUT="" E2E_FLOW="standalone"

# Run state
E2E_TMP="" E2E_SHOTS="" E2E_STEP="setting up" E2E_T0=$SECONDS E2E_MAIN_PID=$BASHPID
E2E_XVFB_PID="" E2E_JACK_PID="" E2E_APP_PID="" E2E_APP_STATUS=""
E2E_HOME="" E2E_WIN="" E2E_RUN_DIR=""
E2E_X=0 E2E_Y=0 E2E_W=0 E2E_H=0                       # window geometry (e2e_geometry)
E2E_CX=0 E2E_CY=0 E2E_CW=0 E2E_CH=0 E2E_SCALE=1       # canvas rectangle on the screen (e2e_canvas_rect)
E2E_MENU="" E2E_MX=0 E2E_MY=0 E2E_MW=0 E2E_MH=0       # the open popup menu (e2e_wait_menu)
E2E_PX=0 E2E_PY=0      # a screen point (the coordinate conversions, e2e_find_colour)
E2E_FOUND=""           # a window id (e2e_wait_window)
E2E_CPU=""             # a CPU figure (e2e_cpu_percent)
declare -gA E2E_SHOT_KIND=()  # how each screenshot was taken, so that it can be taken again

# ---------------------------------------------------------------------------------------------
# Reporting and waiting

e2e_log() {
    printf '[e2e %3ds] %s\n' "$((SECONDS - E2E_T0))" "$*"
}

e2e_step() {
    E2E_STEP="$1"
    e2e_log "== $1"
}

# Stops the run: says which step failed and why, keeps a picture of the screen and the logs.
# Inside a command substitution it hands the failure to the main shell, which then stops.
e2e_fail() {
    if [ "$BASHPID" != "$E2E_MAIN_PID" ] && [ -n "$E2E_TMP" ]; then
        printf '%s\n%s\n' "$E2E_STEP" "$*" >"$E2E_TMP/failure"
        kill -TERM "$E2E_MAIN_PID"
        exit 1
    fi
    printf '[e2e %3ds] FAILED in step "%s": %s\n' "$((SECONDS - E2E_T0))" "$E2E_STEP" "$*" >&2
    if [ -n "$E2E_OUT" ] && [ -n "$E2E_SHOTS" ] && [ -n "$E2E_XVFB_PID" ]; then
        import -window root "$E2E_SHOTS/failure-screen.png" >/dev/null 2>&1 &&
            printf '  the screen at that moment: failure-screen.png\n' >&2
    fi
    if [ -n "$E2E_RUN_DIR" ] && [ -s "$E2E_RUN_DIR/app.log" ]; then
        printf '  last lines of the application output:\n' >&2
        tail -n 15 "$E2E_RUN_DIR/app.log" | sed 's/^/    /' >&2
    fi
    exit 1
}

# e2e_wait_for TIMEOUT WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds. Fails the
# run after TIMEOUT seconds, and at once when the application has died meanwhile.
e2e_wait_for() {
    local timeout="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + timeout))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        [ -n "$E2E_APP_PID" ] && e2e_check_alive
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out after ${timeout} s waiting for $what"
        sleep 0.1
    done
}

e2e_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (./kelvane.sh installs it)"
    done
}

# ---------------------------------------------------------------------------------------------
# Set-up and clean-up

# Makes the run's private folder and arranges for everything to be stopped on exit.
e2e_setup() {
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-e2e.XXXXXX") || e2e_fail "cannot make a temporary folder"
    E2E_SHOTS="$E2E_TMP/shots"
    E2E_RUN_DIR="$E2E_TMP/run"
    mkdir -p "$E2E_SHOTS" "$E2E_RUN_DIR"
    E2E_MAIN_PID=$BASHPID
    trap e2e_cleanup EXIT
    trap e2e_on_signal INT TERM
    e2e_require Xvfb xdotool import convert compare identify jackd jack_lsp
    # The application must never start a JACK server of its own (a run without e2e_start_jack
    # plays through no device).
    export JACK_NO_START_SERVER=1
    [ -x "$E2E_APP" ] || e2e_fail "no application at '$E2E_APP'"
    [ -x "$E2E_X11" ] || e2e_fail "no e2e_x11 at '$E2E_X11'"
    [ -x "$E2E_STATE" ] || e2e_fail "no kelvane_state at '$E2E_STATE'"
    # The application runs in a folder of its own (where a core file would land).
    E2E_APP=$(realpath -- "$E2E_APP") E2E_X11=$(realpath -- "$E2E_X11") E2E_STATE=$(realpath -- "$E2E_STATE")
    [ -n "$E2E_OUT" ] && E2E_OUT=$(realpath -m -- "$E2E_OUT")
}

e2e_on_signal() {
    if [ -s "$E2E_TMP/failure" ]; then
        E2E_STEP=$(head -n 1 "$E2E_TMP/failure")
        e2e_fail "$(tail -n +2 "$E2E_TMP/failure")"
    fi
    e2e_fail "interrupted"
}

# Ends a process that this run started: politely, then for sure.
e2e_stop_pid() {
    local pid="$1" i
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -TERM "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null # a stopped process takes no signal but KILL until it runs
    for i in $(seq 1 50); do
        e2e_pid_running "$pid" || break
        sleep 0.1
    done
    e2e_pid_running "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

e2e_cleanup() {
    local status=$?
    trap - EXIT INT TERM
    [ -n "$E2E_APP_PID" ] && e2e_stop_pid "$E2E_APP_PID"
    e2e_stop_pid "$E2E_JACK_PID"
    e2e_stop_pid "$E2E_XVFB_PID"
    e2e_keep_results
    [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ] && rm -rf -- "$E2E_TMP"
    exit "$status"
}

# Moves the screenshots and logs to --out, replacing only a folder that an earlier run made.
e2e_keep_results() {
    [ -n "$E2E_OUT" ] && [ -n "$E2E_SHOTS" ] && [ -d "$E2E_SHOTS" ] || return 0
    local f
    for f in app.log jackd.log xvfb.log; do
        [ -s "$E2E_RUN_DIR/$f" ] && cp -- "$E2E_RUN_DIR/$f" "$E2E_SHOTS/"
    done
    : >"$E2E_SHOTS/.kelvane-e2e"
    mkdir -p -- "$(dirname -- "$E2E_OUT")"
    if [ -e "$E2E_OUT" ]; then
        if [ -f "$E2E_OUT/.kelvane-e2e" ]; then
            rm -rf -- "$E2E_OUT"
        else
            e2e_log "not replacing $E2E_OUT (not made by this script); results stay unsaved"
            return 0
        fi
    fi
    if mv -- "$E2E_SHOTS" "$E2E_OUT" 2>/dev/null || cp -r -- "$E2E_SHOTS" "$E2E_OUT"; then
        e2e_log "screenshots and logs: $E2E_OUT"
    fi
}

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

# ---------------------------------------------------------------------------------------------
# The application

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

# ---------------------------------------------------------------------------------------------
# Geometry: window, canvas and screen coordinates

# Reads the window's position and size into E2E_X, E2E_Y, E2E_W, E2E_H.
e2e_geometry() {
    local win="${1:-$E2E_WIN}" key value
    local -A g=()
    while IFS='=' read -r key value; do
        g[$key]=$value
    done < <(xdotool getwindowgeometry --shell "$win" 2>/dev/null)
    [ -n "${g[WIDTH]:-}" ] || e2e_fail "cannot read the geometry of window $win"
    E2E_X=${g[X]} E2E_Y=${g[Y]} E2E_W=${g[WIDTH]} E2E_H=${g[HEIGHT]}
}

# The editor's canvas on the screen: the editor fills the window's width inside the border and
# sits at its bottom (the title bar, and the framework's muted-input notice when shown, are
# above it); its scale is its width / 1240. Sets E2E_CX, E2E_CY (top left), E2E_CW, E2E_CH and
# E2E_SCALE.
e2e_canvas_rect() {
    e2e_geometry
    E2E_CW=$((E2E_W - 2 * E2E_BORDER))
    E2E_SCALE=$(awk -v w="$E2E_CW" -v c="$E2E_CANVAS_W" 'BEGIN { printf "%.6f", w / c }')
    E2E_CH=$(awk -v s="$E2E_SCALE" -v c="$E2E_CANVAS_H" 'BEGIN { printf "%d", c * s + 0.5 }')
    E2E_CX=$((E2E_X + E2E_BORDER))
    E2E_CY=$((E2E_Y + E2E_H - E2E_BORDER - E2E_CH))
}

# e2e_canvas_to_screen CX CY: the screen point (E2E_PX, E2E_PY) of a point in canvas units.
e2e_canvas_to_screen() {
    e2e_canvas_rect
    read -r E2E_PX E2E_PY < <(awk -v x="$1" -v y="$2" -v s="$E2E_SCALE" -v ox="$E2E_CX" -v oy="$E2E_CY" \
        'BEGIN { printf "%d %d\n", ox + x * s + 0.5, oy + y * s + 0.5 }')
}

# True when the framework's muted-input notice (a light yellow band under the title bar) shows.
e2e_notice_shown() {
    local pixel
    pixel=$(import -window "$E2E_WIN" -format "%[pixel:p{$((E2E_BORDER + 2)),$((E2E_BORDER + 26 + 15))}]" info: 2>/dev/null)
    [ "$pixel" = "srgb(250,250,210)" ]
}

# e2e_scale_canvas SCALE: resizes the window so that the canvas shows at SCALE (1: 1240 x 723
# pixels), and checks that the application kept that scale.
e2e_scale_canvas() {
    e2e_geometry
    local chrome=$((2 * E2E_BORDER + 26)) w h
    e2e_notice_shown && chrome=$((chrome + 30))
    read -r w h < <(awk -v s="$1" -v cw="$E2E_CANVAS_W" -v ch="$E2E_CANVAS_H" 'BEGIN { printf "%d %d\n", cw * s + 0.5, ch * s + 0.5 }')
    if [ "$E2E_W" -ne $((w + 2 * E2E_BORDER)) ] || [ "$E2E_H" -ne $((h + chrome)) ]; then
        e2e_resize $((w + 2 * E2E_BORDER)) $((h + chrome))
    fi
    e2e_canvas_rect
    e2e_expect "canvas width at scale $1" "$E2E_CW" = "$w"
}

# e2e_window_to_screen WX WY: the screen point (E2E_PX, E2E_PY) of a pixel of the window.
e2e_window_to_screen() {
    e2e_geometry
    E2E_PX=$((E2E_X + $1)) E2E_PY=$((E2E_Y + $2))
}

# ---------------------------------------------------------------------------------------------
# Mouse and keyboard (screen coordinates; the _canvas and _window forms convert first)

e2e_move() {
    e2e_check_alive
    xdotool mousemove --sync "$1" "$2" || e2e_fail "cannot move the pointer to $1,$2"
}

# e2e_click X Y [BUTTON]
e2e_click() {
    e2e_move "$1" "$2"
    xdotool click "${3:-1}" || e2e_fail "cannot click at $1,$2"
}

e2e_right_click() {
    e2e_click "$1" "$2" 3
}

# e2e_wheel_canvas CX CY up|down NOTCHES: turns the mouse wheel over a point of the canvas,
# without clicking.
e2e_wheel_canvas() {
    local button=4
    [ "$3" = down ] && button=5
    e2e_canvas_to_screen "$1" "$2"
    e2e_move "$E2E_PX" "$E2E_PY"
    xdotool click --repeat "$4" --delay 60 "$button" || e2e_fail "cannot turn the wheel at $1,$2"
    e2e_check_alive
}

# e2e_drag X1 Y1 X2 Y2 [STEPS] [BUTTON]: press, move in steps (each one a motion event the
# application sees), release.
e2e_drag() {
    local x1="$1" y1="$2" x2="$3" y2="$4" steps="${5:-12}" button="${6:-1}" i
    e2e_move "$x1" "$y1"
    # One xdotool run for the whole gesture, at a hand's pace: the application sees the press,
    # each step as a motion of its own, and the release.
    local chain=(mousedown "$button")
    for ((i = 1; i <= steps; i++)); do
        chain+=(sleep 0.02 mousemove --sync $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps)))
    done
    chain+=(sleep 0.02 mouseup "$button")
    xdotool "${chain[@]}" || e2e_fail "cannot drag from $x1,$y1 to $x2,$y2"
    e2e_check_alive
}

e2e_click_canvas() {
    e2e_canvas_to_screen "$1" "$2"
    e2e_click "$E2E_PX" "$E2E_PY" "${3:-1}"
}

e2e_right_click_canvas() {
    e2e_click_canvas "$1" "$2" 3
}

# e2e_drag_canvas CX1 CY1 CX2 CY2 [STEPS]
e2e_drag_canvas() {
    local x1 y1
    e2e_canvas_to_screen "$1" "$2"
    x1=$E2E_PX y1=$E2E_PY
    e2e_canvas_to_screen "$3" "$4"
    e2e_drag "$x1" "$y1" "$E2E_PX" "$E2E_PY" "${5:-12}"
}

e2e_click_window() {
    e2e_window_to_screen "$1" "$2"
    e2e_click "$E2E_PX" "$E2E_PY" "${3:-1}"
}

e2e_drag_window() {
    local x1 y1
    e2e_window_to_screen "$1" "$2"
    x1=$E2E_PX y1=$E2E_PY
    e2e_window_to_screen "$3" "$4"
    e2e_drag "$x1" "$y1" "$E2E_PX" "$E2E_PY" "${5:-12}"
}

# Moves the pointer off the window, so that no control shows the look it has under the pointer
# (for pictures that show the editor at rest).
e2e_park_pointer() {
    e2e_geometry
    local sw="${E2E_SCREEN%x*}" sh="${E2E_SCREEN#*x}" x y
    # The corner of the screen farthest from the window's centre.
    x=$((E2E_X + E2E_W / 2 < sw / 2 ? sw - 1 : 0))
    y=$((E2E_Y + E2E_H / 2 < sh / 2 ? sh - 1 : 0))
    e2e_move "$x" "$y"
}

e2e_has_focus() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# Gives the main window the keyboard focus (there is no window manager to do it on a click).
e2e_focus_app() {
    xdotool windowfocus "$E2E_WIN" 2>/dev/null
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the keyboard focus on the main window" e2e_has_focus "$E2E_WIN"
}

# e2e_key CHORD...: key chords in xdotool's names (ctrl+z, ctrl+shift+z, Return, Escape) to
# the window that has the focus; e2e_focus_app first for the editor's own shortcuts.
e2e_key() {
    e2e_check_alive
    xdotool key --delay 40 "$@" || e2e_fail "cannot press $*"
}

# e2e_type TEXT: types into the focused field, one key at a time.
e2e_type() {
    e2e_check_alive
    xdotool type --delay 25 -- "$1" || e2e_fail "cannot type '$1'"
}

# e2e_resize W H: resizes the window as a window manager would, and waits until the application
# has taken a new size (it may adjust the one asked for) that holds still.
e2e_resize() {
    e2e_geometry
    local before="${E2E_W}x${E2E_H}"
    xdotool windowsize "$E2E_WIN" "$1" "$2" || e2e_fail "cannot resize the window"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the window to leave the size $before" e2e_size_is_not "$before"
    local last="" now
    local deadline=$((SECONDS + E2E_WAIT_TIMEOUT))
    while :; do
        e2e_geometry
        now="${E2E_W}x${E2E_H}"
        [ "$now" = "$last" ] && break
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the window size does not settle (last $now)"
        last=$now
        sleep 0.3
    done
    e2e_log "window resized from $before to $now (asked for ${1}x${2})"
    e2e_keep_on_screen
}

e2e_position_is() {
    e2e_geometry
    [ "$E2E_X,$E2E_Y" = "$1,$2" ]
}

# e2e_move_window X Y: moves the window's top left corner to X, Y on the screen.
e2e_move_window() {
    xdotool windowmove "$E2E_WIN" "$1" "$2" || e2e_fail "cannot move the window"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the window to move to $1,$2" e2e_position_is "$1" "$2"
}

# Moves the window back onto the screen when it reaches past an edge: only what shows on the
# screen can be photographed.
e2e_keep_on_screen() {
    e2e_geometry
    local sw="${E2E_SCREEN%x*}" sh="${E2E_SCREEN#*x}" x y
    x=$E2E_X y=$E2E_Y
    [ $((x + E2E_W)) -gt "$sw" ] && x=$((sw - E2E_W))
    [ $((y + E2E_H)) -gt "$sh" ] && y=$((sh - E2E_H))
    [ "$x" -lt 0 ] && x=0
    [ "$y" -lt 0 ] && y=0
    if [ "$x,$y" != "$E2E_X,$E2E_Y" ]; then
        e2e_move_window "$x" "$y"
    fi
}

e2e_size_is_not() {
    e2e_geometry
    [ "${E2E_W}x${E2E_H}" != "$1" ]
}

# ---------------------------------------------------------------------------------------------
# Popup menus and dialogs (each is a window of its own)

e2e_find_window() {
    xdotool search --all --onlyvisible --pid "$E2E_APP_PID" --name "$1" 2>/dev/null | head -n 1
}

e2e_window_shown() {
    [ -n "$(e2e_find_window "$1")" ]
}

e2e_window_gone() {
    [ -z "$(e2e_find_window "$1")" ]
}

# e2e_wait_window NAME_REGEX: waits for a window of the application with that name; its id
# goes into E2E_FOUND.
e2e_wait_window() {
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "a window named '$1'" e2e_window_shown "$1"
    E2E_FOUND=$(e2e_find_window "$1")
}

e2e_wait_window_gone() {
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the window named '$1' to close" e2e_window_gone "$1"
}

# Waits for a popup menu; its geometry goes into E2E_MENU, E2E_MX, E2E_MY, E2E_MW, E2E_MH.
e2e_wait_menu() {
    e2e_wait_window '^menu$'
    E2E_MENU=$E2E_FOUND
    e2e_geometry "$E2E_MENU"
    E2E_MX=$E2E_X E2E_MY=$E2E_Y E2E_MW=$E2E_W E2E_MH=$E2E_H
    e2e_geometry
}

# e2e_menu_choose N: picks the Nth item (from 1, separators not counted) of the open menu with
# the keyboard, which does not depend on the menu's layout. The pointer leaves the menu first,
# so no item is highlighted under it when the arrow keys start.
e2e_menu_choose() {
    e2e_wait_menu
    xdotool mousemove --sync $((E2E_MX + E2E_MW + 40)) $((E2E_MY + E2E_MH + 40))
    # A busy application shows the menu before it takes keys: let it settle.
    sleep 0.5
    local keys=() i
    for ((i = 0; i < $1; i++)); do keys+=(Down); done
    e2e_key "${keys[@]}" Return
    e2e_wait_window_gone '^menu$'
}

# e2e_menu_click ROW ROWS: clicks row ROW (from 1) of an open menu of ROWS equal rows, such as
# a combo box's list.
e2e_menu_click() {
    e2e_wait_menu
    local y=$((E2E_MY + (2 * $1 - 1) * E2E_MH / (2 * $2)))
    e2e_click $((E2E_MX + E2E_MW / 3)) "$y"
    e2e_wait_window_gone '^menu$'
}

# e2e_options N: the standalone's "Options" button in the title bar, item N (1 "Audio/MIDI
# Settings...", 2 "Save current state...", 3 "Load a saved state...", 4 "Reset to default state").
e2e_options() {
    e2e_click_window 38 15
    e2e_menu_choose "$1"
}

# e2e_file_dialog TITLE PATH: in the framework's file dialog named TITLE, types PATH into its
# file field and confirms; waits until the dialog has closed. (With a folder in the text, the
# dialog's first Return only moves to that folder; a second one confirms, as a user would.)
e2e_file_dialog() {
    e2e_wait_window "^$1\$"
    e2e_geometry "$E2E_FOUND"
    # The file field runs along the dialog's bottom, above the buttons.
    e2e_click $((E2E_X + E2E_W / 2)) $((E2E_Y + E2E_H - 63))
    e2e_key ctrl+a
    e2e_type "$2"
    e2e_shot_screen "dialog-$(printf '%s' "$1" | tr -c '[:alnum:]' '-' | tr '[:upper:]' '[:lower:]' | sed 's/-*$//')"
    if [ "${2#*/}" != "$2" ]; then
        e2e_key Return Return
    else
        e2e_key Return
    fi
    e2e_wait_window_gone "^$1\$"
    e2e_geometry
}

# ---------------------------------------------------------------------------------------------
# Screenshots (PNG, in the results folder)

# Has the application repaint the whole window first: a popup that closed on this bare server
# can leave its pixels behind until then.
e2e_expose() {
    "$E2E_X11" expose "$E2E_WIN" >/dev/null 2>&1
    sleep 0.3 # no event tells when the repaint has landed; the editor repaints within a frame
}

e2e_check_picture() {
    [ -s "$1" ] || e2e_fail "no screenshot was written to $1"
}

# e2e_shot NAME: the application's window; prints the file's path.
e2e_shot() {
    e2e_check_alive
    e2e_expose
    local file="$E2E_SHOTS/$1.png"
    import -window "$E2E_WIN" "$file" 2>/dev/null || e2e_fail "cannot take screenshot $1"
    e2e_check_picture "$file"
    E2E_SHOT_KIND[$1]=e2e_shot
    e2e_log "screenshot $1.png"
}

# e2e_shot_canvas NAME: only the editor's canvas (e2e_canvas_rect), as a user sees it.
e2e_shot_canvas() {
    e2e_check_alive
    e2e_expose
    e2e_canvas_rect
    local file="$E2E_SHOTS/$1.png"
    import -window "$E2E_WIN" -crop "${E2E_CW}x${E2E_CH}+${E2E_BORDER}+$((E2E_H - E2E_BORDER - E2E_CH))" +repage \
        "$file" 2>/dev/null || e2e_fail "cannot take screenshot $1"
    e2e_check_picture "$file"
    E2E_SHOT_KIND[$1]=e2e_shot_canvas
    e2e_log "screenshot $1.png (canvas at scale $E2E_SCALE)"
}

# e2e_shot_screen NAME: the whole screen, with popup menus and dialogs.
e2e_shot_screen() {
    local file="$E2E_SHOTS/$1.png"
    import -window root "$file" 2>/dev/null || e2e_fail "cannot take screenshot $1"
    e2e_check_picture "$file"
    E2E_SHOT_KIND[$1]=e2e_shot_screen
    e2e_log "screenshot $1.png (screen)"
}

# e2e_pixels_differ A B [GEOMETRY]: true when two pictures of the same size differ (within the
# region WxH+X+Y when given).
e2e_pixels_differ() {
    local a="$1" b="$2" region="${3:+[$3]}" count
    [ "$(identify -format '%wx%h' "$a")" = "$(identify -format '%wx%h' "$b")" ] || return 0
    count=$(compare -metric AE -fuzz 3% "$a$region" "$b$region" null: 2>&1)
    awk -v n="$count" 'BEGIN { exit !(n + 0 >= 1) }'
}

# e2e_expect_visible_change BEFORE AFTER WHAT [GEOMETRY]: the screenshot AFTER must differ from
# BEFORE (within GEOMETRY); AFTER is taken again until it does (the application may repaint
# late on a busy machine), and an action whose effect never shows fails the run.
e2e_expect_visible_change() {
    e2e_await_look differ "$@"
}

# e2e_expect_look_back BEFORE AFTER WHAT [GEOMETRY]: the screenshot AFTER must look like BEFORE
# again (within GEOMETRY), as after an undo; retaken the same way.
e2e_expect_look_back() {
    e2e_await_look same "$@"
}

e2e_await_look() {
    local want="$1" deadline=$((SECONDS + E2E_WAIT_TIMEOUT))
    shift
    local retake="${E2E_SHOT_KIND[$2]:-}"
    [ -n "$retake" ] || e2e_fail "no screenshot named $2 was taken"
    while :; do
        if e2e_pixels_differ "$E2E_SHOTS/$1.png" "$E2E_SHOTS/$2.png" "${4:-}"; then
            [ "$want" = differ ] && return 0
        else
            [ "$want" = same ] && return 0
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            [ "$want" = differ ] && e2e_fail "$3: the window looks the same as before ($1.png, $2.png)"
            e2e_fail "$3: the window does not look as it did before ($1.png, $2.png)"
        fi
        sleep 0.2
        "$retake" "$2" >/dev/null
    done
}

# e2e_find_colour PICTURE COLOUR GEOMETRY: the centre (E2E_PX, E2E_PY, in the picture) of the
# pixels of COLOUR within the region WxH+X+Y; fails when there are none.
e2e_find_colour() {
    local box
    box=$(convert "$1" -crop "$3" +repage -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%@' info: 2>/dev/null)
    local w h x y ox oy
    IFS='x+' read -r w h x y <<<"$box"
    IFS='x+' read -r _ _ ox oy <<<"$3"
    { [ -n "$w" ] && [ "$w" -gt 0 ] && [ "$w" -lt "${3%%x*}" ]; } ||
        e2e_fail "no $2 pixels in region $3 of $(basename "$1")"
    E2E_PX=$((ox + x + w / 2)) E2E_PY=$((oy + y + h / 2))
}

# ---------------------------------------------------------------------------------------------
# Measuring

e2e_cpu_ticks() {
    # utime + stime of every thread, in clock ticks (fields 14 and 15, counted after the name).
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# e2e_cpu_percent SECONDS: the application's CPU time over SECONDS of wall time, as a
# percentage of one core with one decimal, into E2E_CPU.
e2e_cpu_percent() {
    e2e_check_alive
    local hz t0 t1 c0 c1
    hz=$(getconf CLK_TCK)
    c0=$(e2e_cpu_ticks "$E2E_APP_PID")
    t0=$(date +%s%N)
    sleep "$1" # the measuring interval itself
    c1=$(e2e_cpu_ticks "$E2E_APP_PID")
    t1=$(date +%s%N)
    e2e_check_alive
    E2E_CPU=$(awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" 'BEGIN { printf "%.1f", 100 * (c / hz) / (ns / 1e9) }')
}

# ---------------------------------------------------------------------------------------------
# The saved state (after e2e_quit)

# e2e_state [FILE] QUERY...: kelvane_state's answers, one a line; FILE defaults to the
# settings file. A query it cannot answer fails the run.
e2e_state() {
    local file
    file=$(e2e_settings_file)
    if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
        file="$1"
        shift
    fi
    local out
    out=$("$E2E_STATE" "$file" "$@" 2>"$E2E_TMP/state.err") ||
        e2e_fail "kelvane_state $*: $(head -n 1 "$E2E_TMP/state.err")"
    printf '%s\n' "$out"
}

# e2e_expect WHAT ACTUAL OP EXPECTED: OP is = or != (as text), or <, <=, >, >= (as numbers).
e2e_expect() {
    local what="$1" actual="$2" op="$3" expected="$4" ok=1
    case "$op" in
        =) [ "$actual" = "$expected" ] || ok=0 ;;
        !=) [ "$actual" != "$expected" ] || ok=0 ;;
        '<' | '<=' | '>' | '>=')
            awk -v a="$actual" -v b="$expected" -v op="$op" 'BEGIN {
                if (a !~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) exit 1
                if (op == "<") exit !(a + 0 < b + 0); if (op == "<=") exit !(a + 0 <= b + 0)
                if (op == ">") exit !(a + 0 > b + 0); exit !(a + 0 >= b + 0) }' || ok=0 ;;
        *) e2e_fail "e2e_expect: unknown comparison $op" ;;
    esac
    [ "$ok" = 1 ] || e2e_fail "$what: expected $op $expected, found '$actual'"
    e2e_log "ok: $what = $actual"
}

# e2e_expect_param ID OP VALUE and e2e_expect_text ID TEXT: a parameter in the saved state.
e2e_expect_param() {
    e2e_expect "parameter $1" "$(e2e_state --param "$1")" "$2" "$3"
}

e2e_expect_text() {
    e2e_expect "parameter $1 (as text)" "$(e2e_state --text "$1")" = "$2"
}

# e2e_expect_ui PROP VALUE: a property of the "UI" tree in the saved state.
e2e_expect_ui() {
    e2e_expect "UI property $1" "$(e2e_state --ui "$1")" = "$2"
}

# ---------------------------------------------------------------------------------------------
# Flows

# e2e_canvas_region X Y W H: a rectangle of canvas units as a region (WxH+X+Y) of a canvas
# screenshot taken at the current scale, for e2e_expect_visible_change.
e2e_canvas_region() {
    awk -v s="$E2E_SCALE" -v x="$1" -v y="$2" -v w="$3" -v h="$4" \
        'BEGIN { printf "%dx%d+%d+%d\n", w * s + 0.5, h * s + 0.5, x * s + 0.5, y * s + 0.5 }'
}

# Canvas points of the controls the flows use (the editor's layout, in canvas units).
E2E_GENERATE=(545 589)              # the launch button's opening
E2E_FEEDBACK=(230 405)              # the FEEDBACK knob's dial
E2E_LCD_MIDDLE=(868 590)            # the preset display: menu
E2E_LCD_PREV=(792 590)              # ... and its arrows
E2E_LCD_NEXT=(944 590)
E2E_SAVE=(714 632)
E2E_UNDO=(714 548)
E2E_REDO=(714 590)
E2E_DAMPING=(326 405)               # the DAMPING knob's dial
E2E_SAVE_COMB=(357 124)
E2E_LOAD_COMB=(441 124)
E2E_LFO_TAB=(241 525)
E2E_ENV_TAB=(291 525)
e2e_comb_key() { E2E_KEY=(73 $((181 + 46 * ($1 - 1)))); }

# e2e_save_dialog TITLE NAME: types NAME into the open save dialog and saves with Return.
e2e_save_dialog() {
    e2e_wait_window "^$1\$"
    local dialog=$E2E_FOUND
    e2e_shot_screen "dialog-${1// /-}"
    # Without a window manager nothing moves the keyboard focus to a new window: click into
    # the dialog's name field (halfway down it) as a user would.
    e2e_geometry "$dialog"
    e2e_click $((E2E_X + E2E_W / 2)) $((E2E_Y + E2E_H / 2))
    e2e_geometry
    e2e_key ctrl+a
    e2e_type "$2"
    e2e_key Return
    e2e_wait_window_gone "^$1\$"
}

# The instrument played from its own window: idle CPU with the default preset (printed; only a
# runaway fails), the editor at scale 1 photographed, a knob wheeled and Ctrl+Z before any
# click and after the window's Options menu, a knob dragged, GENERATE, Ctrl+Z, Ctrl+Shift+Z and Ctrl+Z, REDO and UNDO clicked until
# they grey out with the keys still working after each, the window resized; then quit, with
# every change checked in the state it saved. A second start brings
# the state back, and "Reset to default state" followed by a second quit gives the defaults.
flow_standalone() {
    e2e_step "start the display and the JACK server"
    e2e_start_display
    e2e_start_jack

    e2e_step "start the application"
    e2e_new_home
    e2e_start_app
    e2e_shot 01-start

    e2e_step "measure idle CPU (default preset, tube animating)"
    e2e_park_pointer
    # The tube decodes each of its frames once, while it plays its first 6 s loop: idle is
    # what follows.
    sleep 7
    e2e_cpu_percent 10
    e2e_log "idle CPU over 10 s: ${E2E_CPU} % of one core (editor open, dummy JACK at $E2E_RATE Hz)"
    # The figure depends on the machine and on what else runs on it: this catches only a
    # runaway (a repaint loop, a timer gone wild). The target itself is the benchmark's.
    e2e_expect "idle CPU, % of one core (runaway limit)" "$E2E_CPU" '<' "${E2E_CPU_LIMIT:-40}"

    e2e_step "show the editor at scale 1"
    e2e_scale_canvas 1
    e2e_park_pointer
    e2e_shot_canvas editor
    e2e_expect "canvas screenshot size" "$(identify -format '%wx%h' "$E2E_SHOTS/editor.png")" = "${E2E_CANVAS_W}x${E2E_CANVAS_H}"
    local damping feedback lcd undo redo
    damping=$(e2e_canvas_region 278 347 96 146)
    feedback=$(e2e_canvas_region 182 347 96 146)
    lcd=$(e2e_canvas_region 782 557 172 67)
    undo=$(e2e_canvas_region 684 530 60 36)
    redo=$(e2e_canvas_region 684 572 60 36)

    # The window has the keyboard focus, as a window manager gives it to a new window, but
    # nothing in it was clicked yet: the shortcut must reach the editor all the same.
    e2e_step "wheel the DAMPING knob without clicking the panel, then Ctrl+Z"
    e2e_wheel_canvas "${E2E_DAMPING[0]}" "${E2E_DAMPING[1]}" down 2
    e2e_park_pointer
    e2e_shot_canvas 01a-wheeled
    e2e_expect_visible_change editor 01a-wheeled "the wheel on DAMPING" "$damping"
    e2e_key ctrl+z
    e2e_shot_canvas 01b-wheel-undone
    e2e_expect_look_back editor 01b-wheel-undone "Ctrl+Z after the wheel, before any click (the DAMPING knob)" "$damping"

    # The window's own Options button takes the focus when clicked: the editor takes it back.
    e2e_step "wheel DAMPING again, open and close the window's Options menu, then Ctrl+Z"
    e2e_wheel_canvas "${E2E_DAMPING[0]}" "${E2E_DAMPING[1]}" down 2
    e2e_park_pointer
    e2e_shot_canvas 01c-wheeled-again
    e2e_expect_visible_change editor 01c-wheeled-again "the second wheel on DAMPING" "$damping"
    e2e_click_window 38 15
    e2e_wait_menu
    sleep 0.5 # a busy application shows the menu before it takes keys
    e2e_key Escape
    e2e_wait_window_gone '^menu$'
    e2e_key ctrl+z
    e2e_shot_canvas 01d-wheel-undone-again
    e2e_expect_look_back editor 01d-wheel-undone-again "Ctrl+Z after the Options menu (the DAMPING knob)" "$damping"

    e2e_step "drag the FEEDBACK knob down"
    e2e_drag_canvas "${E2E_FEEDBACK[0]}" "${E2E_FEEDBACK[1]}" "${E2E_FEEDBACK[0]}" $((E2E_FEEDBACK[1] + 60)) 12
    e2e_park_pointer
    e2e_shot_canvas 02-feedback
    e2e_expect_visible_change editor 02-feedback "the FEEDBACK drag" "$feedback"

    e2e_step "GENERATE"
    e2e_click_canvas "${E2E_GENERATE[0]}" "${E2E_GENERATE[1]}"
    sleep 0.3
    e2e_shot_canvas 03-generate
    e2e_expect_visible_change 02-feedback 03-generate "GENERATE (the preset display)" "$lcd"

    e2e_step "undo GENERATE with Ctrl+Z, redo it and undo it again"
    e2e_park_pointer
    e2e_focus_app
    e2e_key ctrl+z ctrl+shift+z ctrl+z
    sleep 0.3
    e2e_shot_canvas 04-undone

    # A clicked key must not keep the keyboard focus: when it greys out it would lose it,
    # and the shortcuts would go nowhere. Undo holds the FEEDBACK drag, redo GENERATE.
    e2e_step "click REDO until it greys out, then Ctrl+Z"
    e2e_click_canvas "${E2E_REDO[0]}" "${E2E_REDO[1]}"
    e2e_park_pointer
    e2e_shot_canvas 04a-redo-clicked
    e2e_expect_visible_change 04-undone 04a-redo-clicked "REDO (the preset display)" "$lcd"
    e2e_expect_visible_change 04-undone 04a-redo-clicked "REDO greying out" "$redo"
    e2e_key ctrl+z
    e2e_shot_canvas 04b-undone-by-key
    e2e_expect_visible_change 04a-redo-clicked 04b-undone-by-key "Ctrl+Z after REDO greyed out (the preset display)" "$lcd"

    e2e_step "click UNDO until it greys out, then Ctrl+Shift+Z"
    e2e_click_canvas "${E2E_UNDO[0]}" "${E2E_UNDO[1]}"
    e2e_park_pointer
    e2e_shot_canvas 04c-undo-clicked
    e2e_expect_visible_change 04b-undone-by-key 04c-undo-clicked "UNDO (the FEEDBACK knob)" "$feedback"
    e2e_expect_visible_change 04b-undone-by-key 04c-undo-clicked "UNDO greying out" "$undo"
    e2e_key ctrl+shift+z
    e2e_shot_canvas 04d-redone-by-key
    e2e_expect_visible_change 04c-undo-clicked 04d-redone-by-key "Ctrl+Shift+Z after UNDO greyed out (the FEEDBACK knob)" "$feedback"

    e2e_step "resize the window"
    e2e_resize 946 620
    e2e_shot 05-resized
    e2e_expect "screenshot size after the resize" "$(identify -format '%wx%h' "$E2E_SHOTS/05-resized.png")" = "${E2E_W}x${E2E_H}"
    local width=$E2E_W

    e2e_step "quit"
    e2e_quit

    e2e_step "check the state saved on quitting"
    # The FEEDBACK drag redone by Ctrl+Shift+Z, GENERATE undone by Ctrl+Z, the wheel undone.
    e2e_expect_param feedback '<' 0.8
    e2e_expect_ui presetName INIT
    e2e_expect_param damping = 0.3
    e2e_expect_ui genCount 1
    e2e_expect "scale stored by the resize" \
        "$(e2e_state --ui uiScale | awk '{ printf "%.2f", $1 }')" = \
        "$(awk -v w="$width" -v b="$E2E_BORDER" 'BEGIN { printf "%.2f", (w - 2 * b) / 1240 }')"
    e2e_expect "audio device type" "$(e2e_state --setting audioSetup | grep -o 'deviceType="[^"]*"')" = 'deviceType="JACK"'

    e2e_step "start again: the saved state comes back"
    e2e_start_app
    e2e_park_pointer
    e2e_shot_canvas 06-restarted
    e2e_step "reset to the default state through the Options menu"
    e2e_options 4
    e2e_park_pointer
    e2e_shot_canvas 07-reset
    e2e_expect_visible_change 06-restarted 07-reset "the reset (the FEEDBACK knob)" "$(e2e_canvas_region 182 347 96 146)"
    e2e_step "quit again"
    e2e_quit
    e2e_step "check the reset state"
    e2e_expect_param feedback = 0.85
    e2e_expect_ui presetName INIT
}

# Presets, comb units, pages and dialogs: a factory preset from the display's menu, the
# display's arrows, GENERATE and Ctrl+Z, a preset saved through its dialog, a comb unit saved
# from comb 2 and loaded into comb 3, the modulation pages; a picture of every page.
flow_presets() {
    e2e_step "start"
    e2e_start_display
    e2e_start_jack
    e2e_new_home
    e2e_start_app
    e2e_scale_canvas 1
    e2e_park_pointer
    e2e_shot_canvas 01-comb-1

    local n
    e2e_step "load the third factory preset from the display's menu"
    e2e_click_canvas "${E2E_LCD_MIDDLE[0]}" "${E2E_LCD_MIDDLE[1]}"
    e2e_shot_screen 02-preset-menu
    e2e_menu_choose 3
    e2e_park_pointer
    e2e_shot_canvas 03-preset-3
    e2e_expect_visible_change 01-comb-1 03-preset-3 "loading the third factory preset" "$(e2e_canvas_region 782 557 172 67)"

    e2e_step "step with the display's arrows: next, then previous twice"
    e2e_click_canvas "${E2E_LCD_NEXT[0]}" "${E2E_LCD_NEXT[1]}"
    e2e_click_canvas "${E2E_LCD_PREV[0]}" "${E2E_LCD_PREV[1]}"
    e2e_click_canvas "${E2E_LCD_PREV[0]}" "${E2E_LCD_PREV[1]}"
    e2e_park_pointer

    e2e_step "GENERATE and undo it"
    e2e_click_canvas "${E2E_GENERATE[0]}" "${E2E_GENERATE[1]}"
    e2e_park_pointer
    e2e_focus_app
    e2e_key ctrl+z

    e2e_step "save a preset through the SAVE dialog"
    e2e_click_canvas "${E2E_SAVE[0]}" "${E2E_SAVE[1]}"
    e2e_save_dialog "SAVE PRESET" "e2e room"
    local presets="$E2E_HOME/.config/TOVA/Kelvane/Presets"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the preset file" test -s "$presets/E2E ROOM.kelvane"

    e2e_step "show comb 2 and save it as a comb unit"
    e2e_comb_key 2
    e2e_click_canvas "${E2E_KEY[@]}"
    e2e_park_pointer
    e2e_shot_canvas 04-comb-2
    e2e_click_canvas "${E2E_SAVE_COMB[0]}" "${E2E_SAVE_COMB[1]}"
    e2e_save_dialog "SAVE COMB 2" "e2e unit"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the comb unit file" test -s "$presets/Combs/E2E UNIT.comb"

    e2e_step "show comb 3 and load the unit into it from LOAD COMB"
    e2e_comb_key 3
    e2e_click_canvas "${E2E_KEY[@]}"
    e2e_click_canvas "${E2E_LOAD_COMB[0]}" "${E2E_LOAD_COMB[1]}"
    e2e_shot_screen 05-comb-menu
    e2e_menu_choose 1
    e2e_park_pointer
    e2e_shot_canvas 06-comb-3

    e2e_step "the envelope page, then the LFO page again"
    e2e_click_canvas "${E2E_ENV_TAB[0]}" "${E2E_ENV_TAB[1]}"
    e2e_park_pointer
    e2e_shot_canvas 07-env-page
    e2e_expect_visible_change 06-comb-3 07-env-page "the envelope page" "$(e2e_canvas_region 218 515 204 160)"
    e2e_click_canvas "${E2E_LFO_TAB[0]}" "${E2E_LFO_TAB[1]}"
    e2e_park_pointer
    e2e_shot_canvas 08-lfo-page

    e2e_step "quit"
    e2e_quit

    e2e_step "check the state saved on quitting"
    e2e_expect_ui presetName "E2E ROOM"
    e2e_expect_ui comb 2
    e2e_expect_ui modPage 0
    for n in freq feedback damping density spread genome stretch; do
        e2e_expect "comb 3's $n, loaded from comb 2's unit" "$(e2e_state --param "${n}_3")" = "$(e2e_state --param "${n}_2")"
    done
    e2e_expect "the saved preset's name" "$(grep -o 'name="[^"]*"' "$presets/E2E ROOM.kelvane" | head -1)" = 'name="E2E ROOM"'
}

# ---------------------------------------------------------------------------------------------

e2e_main() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --app) E2E_APP="$2"; shift 2 ;;
            --x11) E2E_X11="$2"; shift 2 ;;
            --state) E2E_STATE="$2"; shift 2 ;;
            --out) E2E_OUT="$2"; shift 2 ;;
            --flow) E2E_FLOW="$2"; shift 2 ;;
            -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; return 0 ;;
            *) printf 'e2e.sh: unknown argument %s (see --help)\n' "$1" >&2; return 2 ;;
        esac
    done
    [ "$(type -t "flow_$E2E_FLOW")" = function ] || { printf 'e2e.sh: no flow named %s\n' "$E2E_FLOW" >&2; return 2; }
    e2e_setup
    "flow_$E2E_FLOW"
    e2e_step "done"
    e2e_log "PASSED: flow $E2E_FLOW"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    e2e_main "$@"
fi
