# shellcheck shell=bash
# The end-to-end harness's hands: the mouse and the keyboard through xdotool, in screen
# coordinates (the _canvas, _zone and _window forms convert first). Sourced by e2e.sh.

e2e_move() {
    e2e_check_alive
    # --sync waits for the pointer to arrive, and for one already there it waits its whole
    # timeout (about 15 s): only a pointer that has somewhere to go is moved.
    [ "$(xdotool getmouselocation --shell 2>/dev/null | head -n 2 | tr '\n' ' ')" = "X=$1 Y=$2 " ] && return 0
    xdotool mousemove --sync "$1" "$2" || e2e_fail "cannot move the pointer to $1,$2"
}

# e2e_click X Y [BUTTON]
e2e_click() {
    e2e_move "$1" "$2"
    xdotool click "${3:-1}" || e2e_fail "cannot click at $1,$2"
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

# e2e_drag_canvas CX1 CY1 CX2 CY2 [STEPS]
e2e_drag_canvas() {
    local x1 y1
    e2e_canvas_to_screen "$1" "$2"
    x1=$E2E_PX y1=$E2E_PY
    e2e_canvas_to_screen "$3" "$4"
    e2e_drag "$x1" "$y1" "$E2E_PX" "$E2E_PY" "${5:-12}"
}

# e2e_click_zone NAME [BUTTON]: clicks a control (kelvane_zones' name) where a user would.
e2e_click_zone() {
    local x y
    read -r x y <<<"$(e2e_spot "$1")"
    e2e_click_canvas "$x" "$y" "${2:-1}"
}

# e2e_wheel_zone NAME up|down NOTCHES: turns the wheel over a control, without clicking.
e2e_wheel_zone() {
    local x y
    read -r x y <<<"$(e2e_spot "$1")"
    e2e_wheel_canvas "$x" "$y" "$2" "$3"
}

# e2e_drag_zone NAME DX DY [STEPS]: drags a control by DX, DY canvas units from its click point.
e2e_drag_zone() {
    local x y
    read -r x y <<<"$(e2e_spot "$1")"
    e2e_drag_canvas "$x" "$y" $((x + $2)) $((y + $3)) "${4:-12}"
}

e2e_click_window() {
    e2e_window_to_screen "$1" "$2"
    e2e_click "$E2E_PX" "$E2E_PY" "${3:-1}"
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
