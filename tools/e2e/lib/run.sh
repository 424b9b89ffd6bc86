# shellcheck shell=bash
# The end-to-end harness's settings and run state, its reporting and waiting, and the set-up and
# clean-up of a run. Sourced by e2e.sh.

# ---------------------------------------------------------------------------------------------
# Settings (a flow may change them before it starts the application)

E2E_SCREEN="1600x1000"       # the virtual screen
E2E_RATE=48000               # the dummy JACK server's sample rate
E2E_BORDER=4                 # the framework's border around a resizable window's content
E2E_TITLE_BAR=26             # ... and its title bar above the content
E2E_NOTICE_H=30              # ... and its muted-input notice under the title bar, when shown
E2E_OPTIONS=(38 15)          # ... and its "Options" button, in window pixels
E2E_WINDOW_TIMEOUT=30        # seconds for the window to appear (a cold start on a busy machine)
E2E_QUIT_TIMEOUT=30          # seconds for the application to end after the close request
E2E_WAIT_TIMEOUT=30          # default for every other wait (generous: a small, busy machine)

E2E_APP="" E2E_X11="" E2E_STATE="" E2E_ZONES="" E2E_OUT="" E2E_FLOW="standalone"

# Run state
E2E_TMP="" E2E_SHOTS="" E2E_STEP="setting up" E2E_T0=$SECONDS E2E_MAIN_PID=$BASHPID
E2E_XVFB_PID="" E2E_JACK_PID="" E2E_APP_PID="" E2E_APP_STATUS=""
E2E_HOME="" E2E_WIN="" E2E_RUN_DIR=""
E2E_CANVAS_W=0 E2E_CANVAS_H=0                         # the editor's canvas in its own units (e2e_load_zones)
declare -gA E2E_ZONE=() E2E_SPOT=()                   # each control's rectangle and click point (e2e_load_zones)
E2E_X=0 E2E_Y=0 E2E_W=0 E2E_H=0                       # window geometry (e2e_geometry)
E2E_CX=0 E2E_CY=0 E2E_CW=0 E2E_CH=0 E2E_SCALE=1       # canvas rectangle on the screen (e2e_canvas_rect)
E2E_MENU="" E2E_MX=0 E2E_MY=0 E2E_MW=0 E2E_MH=0       # the open popup menu (e2e_wait_menu)
E2E_PX=0 E2E_PY=0      # a screen point (the coordinate conversions)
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
    [ -x "$E2E_ZONES" ] || e2e_fail "no kelvane_zones at '$E2E_ZONES'"
    # The application runs in a folder of its own (where a core file would land).
    E2E_APP=$(realpath -- "$E2E_APP") E2E_X11=$(realpath -- "$E2E_X11") E2E_STATE=$(realpath -- "$E2E_STATE")
    [ -n "$E2E_OUT" ] && E2E_OUT=$(realpath -m -- "$E2E_OUT")
    e2e_load_zones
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
