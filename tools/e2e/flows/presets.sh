# shellcheck shell=bash
# An end-to-end flow (run with e2e.sh --flow presets). Sourced by e2e.sh.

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
    e2e_click_zone lcd
    e2e_shot_screen 02-preset-menu
    e2e_menu_choose 3
    e2e_park_pointer
    e2e_shot_canvas 03-preset-3
    e2e_expect_visible_change 01-comb-1 03-preset-3 "loading the third factory preset" "$(e2e_zone_region lcd)"

    e2e_step "step with the display's arrows: next, then previous twice"
    e2e_click_zone lcd_next
    e2e_click_zone lcd_prev
    e2e_click_zone lcd_prev
    e2e_park_pointer

    e2e_step "GENERATE and undo it"
    e2e_click_zone generate
    e2e_park_pointer
    e2e_focus_app
    e2e_key ctrl+z

    e2e_step "save a preset through the SAVE dialog"
    e2e_click_zone save
    e2e_save_dialog "SAVE PRESET" "e2e room"
    local presets="$E2E_HOME/.config/TOVA/Kelvane/Presets"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the preset file" test -s "$presets/E2E ROOM.kelvane"

    e2e_step "show comb 2 and save it as a comb unit"
    e2e_click_zone comb_2
    e2e_park_pointer
    e2e_shot_canvas 04-comb-2
    e2e_click_zone save_comb
    e2e_save_dialog "SAVE COMB 2" "e2e unit"
    e2e_wait_for "$E2E_WAIT_TIMEOUT" "the comb unit file" test -s "$presets/Combs/E2E UNIT.comb"

    e2e_step "show comb 3 and load the unit into it from LOAD COMB"
    e2e_click_zone comb_3
    e2e_click_zone load_comb
    e2e_shot_screen 05-comb-menu
    e2e_menu_choose 1
    e2e_park_pointer
    e2e_shot_canvas 06-comb-3

    e2e_step "the envelope page, then the LFO page again"
    e2e_click_zone env_tab
    e2e_park_pointer
    e2e_shot_canvas 07-env-page
    e2e_expect_visible_change 06-comb-3 07-env-page "the envelope page" "$(e2e_zone_region page)"
    e2e_click_zone lfo_tab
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
