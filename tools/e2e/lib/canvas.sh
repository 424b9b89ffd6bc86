# shellcheck shell=bash
# The end-to-end harness's geometry: the window, the editor's canvas in it, the controls on the
# canvas (from kelvane_zones) and the conversions between them. Sourced by e2e.sh.

# ---------------------------------------------------------------------------------------------
# The controls: where the editor puts them, in canvas units

# Reads kelvane_zones' table (NAME X Y W H PX PY a line) into E2E_ZONE[NAME] ("X Y W H") and
# E2E_SPOT[NAME] ("PX PY", where a user clicks the control), and the canvas's size.
e2e_load_zones() {
    local table name x y w h px py
    table=$(HOME="$E2E_TMP" "$E2E_ZONES" 2>"$E2E_TMP/zones.err") ||
        e2e_fail "kelvane_zones failed: $(head -n 1 "$E2E_TMP/zones.err")"
    while read -r name x y w h px py; do
        E2E_ZONE[$name]="$x $y $w $h" E2E_SPOT[$name]="$px $py"
    done <<<"$table"
    [ -n "${E2E_ZONE[canvas]:-}" ] || e2e_fail "kelvane_zones gave no canvas"
    read -r _ _ E2E_CANVAS_W E2E_CANVAS_H <<<"${E2E_ZONE[canvas]}"
}

# e2e_zone NAME: a control's rectangle, "X Y W H" in canvas units.
e2e_zone() {
    [ -n "${E2E_ZONE[$1]:-}" ] || e2e_fail "no zone named $1"
    printf '%s\n' "${E2E_ZONE[$1]}"
}

# e2e_spot NAME: the point a user clicks a control at, "X Y" in canvas units.
e2e_spot() {
    [ -n "${E2E_SPOT[$1]:-}" ] || e2e_fail "no zone named $1"
    printf '%s\n' "${E2E_SPOT[$1]}"
}

# ---------------------------------------------------------------------------------------------
# The window and the canvas on the screen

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
# above it); its scale is its width / E2E_CANVAS_W. Sets E2E_CX, E2E_CY (top left), E2E_CW, E2E_CH and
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
    pixel=$(import -window "$E2E_WIN" -format "%[pixel:p{$((E2E_BORDER + 2)),$((E2E_BORDER + E2E_TITLE_BAR + E2E_NOTICE_H / 2))}]" info: 2>/dev/null)
    [ "$pixel" = "srgb(250,250,210)" ]
}

# e2e_scale_canvas SCALE: resizes the window so that the canvas shows at SCALE (1: one pixel a
# canvas unit), and checks that the application kept that scale.
e2e_scale_canvas() {
    e2e_geometry
    local chrome=$((2 * E2E_BORDER + E2E_TITLE_BAR)) w h
    e2e_notice_shown && chrome=$((chrome + E2E_NOTICE_H))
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

# e2e_canvas_region X Y W H: a rectangle of canvas units as a region (WxH+X+Y) of a canvas
# screenshot taken at the current scale, for e2e_expect_visible_change.
e2e_canvas_region() {
    awk -v s="$E2E_SCALE" -v x="$1" -v y="$2" -v w="$3" -v h="$4" \
        'BEGIN { printf "%dx%d+%d+%d\n", w * s + 0.5, h * s + 0.5, x * s + 0.5, y * s + 0.5 }'
}

# e2e_zone_region NAME: a control's rectangle as a region of a canvas screenshot.
e2e_zone_region() {
    local x y w h
    read -r x y w h <<<"$(e2e_zone "$1")"
    e2e_canvas_region "$x" "$y" "$w" "$h"
}
