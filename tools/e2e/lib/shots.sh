# shellcheck shell=bash
# The end-to-end harness's eyes: screenshots (PNG, in the results folder) and the checks that
# an action showed, or that a look came back. Sourced by e2e.sh.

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
