# shellcheck shell=bash
# The end-to-end harness's windows: the main window's size and place, and the application's
# popup menus and dialogs (each a window of its own). Sourced by e2e.sh.

# ---------------------------------------------------------------------------------------------
# The main window's size and place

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
# Popup menus and dialogs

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

# e2e_options N: the standalone's "Options" button in the title bar, item N (1 "Audio/MIDI
# Settings...", 2 "Save current state...", 3 "Load a saved state...", 4 "Reset to default state").
e2e_options() {
    e2e_click_window "${E2E_OPTIONS[@]}"
    e2e_menu_choose "$1"
}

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
