# shellcheck shell=bash
# An end-to-end flow (run with e2e.sh --flow standalone). Sourced by e2e.sh.

# The instrument played from its own window: idle CPU with the default preset (printed; only a
# runaway fails), the editor at scale 1 photographed, a knob wheeled and Ctrl+Z before any click
# and after the window's Options menu, a knob dragged, GENERATE, Ctrl+Z, Ctrl+Shift+Z and Ctrl+Z,
# REDO and UNDO clicked until they grey out with the keys still working after each, the window
# resized; then quit, with every change checked in the state it saved. A second start brings the
# state back, and "Reset to default state" followed by a second quit gives the defaults.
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
    damping=$(e2e_zone_region damping)
    feedback=$(e2e_zone_region feedback)
    lcd=$(e2e_zone_region lcd)
    undo=$(e2e_zone_region undo)
    redo=$(e2e_zone_region redo)

    # The window has the keyboard focus, as a window manager gives it to a new window, but
    # nothing in it was clicked yet: the shortcut must reach the editor all the same.
    e2e_step "wheel the DAMPING knob without clicking the panel, then Ctrl+Z"
    e2e_wheel_zone damping down 2
    e2e_park_pointer
    e2e_shot_canvas 01a-wheeled
    e2e_expect_visible_change editor 01a-wheeled "the wheel on DAMPING" "$damping"
    e2e_key ctrl+z
    e2e_shot_canvas 01b-wheel-undone
    e2e_expect_look_back editor 01b-wheel-undone "Ctrl+Z after the wheel, before any click (the DAMPING knob)" "$damping"

    # The window's own Options button takes the focus when clicked: the editor takes it back.
    e2e_step "wheel DAMPING again, open and close the window's Options menu, then Ctrl+Z"
    e2e_wheel_zone damping down 2
    e2e_park_pointer
    e2e_shot_canvas 01c-wheeled-again
    e2e_expect_visible_change editor 01c-wheeled-again "the second wheel on DAMPING" "$damping"
    e2e_click_window "${E2E_OPTIONS[@]}"
    e2e_wait_menu
    sleep 0.5 # a busy application shows the menu before it takes keys
    e2e_key Escape
    e2e_wait_window_gone '^menu$'
    e2e_key ctrl+z
    e2e_shot_canvas 01d-wheel-undone-again
    e2e_expect_look_back editor 01d-wheel-undone-again "Ctrl+Z after the Options menu (the DAMPING knob)" "$damping"

    e2e_step "drag the FEEDBACK knob down"
    e2e_drag_zone feedback 0 60 12
    e2e_park_pointer
    e2e_shot_canvas 02-feedback
    e2e_expect_visible_change editor 02-feedback "the FEEDBACK drag" "$feedback"

    e2e_step "GENERATE"
    e2e_click_zone generate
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
    e2e_click_zone redo
    e2e_park_pointer
    e2e_shot_canvas 04a-redo-clicked
    e2e_expect_visible_change 04-undone 04a-redo-clicked "REDO (the preset display)" "$lcd"
    e2e_expect_visible_change 04-undone 04a-redo-clicked "REDO greying out" "$redo"
    e2e_key ctrl+z
    e2e_shot_canvas 04b-undone-by-key
    e2e_expect_visible_change 04a-redo-clicked 04b-undone-by-key "Ctrl+Z after REDO greyed out (the preset display)" "$lcd"

    e2e_step "click UNDO until it greys out, then Ctrl+Shift+Z"
    e2e_click_zone undo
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
        "$(awk -v w="$width" -v b="$E2E_BORDER" -v c="$E2E_CANVAS_W" 'BEGIN { printf "%.2f", (w - 2 * b) / c }')"
    e2e_expect "audio device type" "$(e2e_state --setting audioSetup | grep -o 'deviceType="[^"]*"')" = 'deviceType="JACK"'

    e2e_step "start again: the saved state comes back"
    e2e_start_app
    e2e_park_pointer
    e2e_shot_canvas 06-restarted
    e2e_step "reset to the default state through the Options menu"
    e2e_options 4
    e2e_park_pointer
    e2e_shot_canvas 07-reset
    e2e_expect_visible_change 06-restarted 07-reset "the reset (the FEEDBACK knob)" "$(e2e_zone_region feedback)"
    e2e_step "quit again"
    e2e_quit
    e2e_step "check the reset state"
    e2e_expect_param feedback = 0.85
    e2e_expect_ui presetName INIT
}
