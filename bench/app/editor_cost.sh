#!/usr/bin/env bash
# The editor's cost in the real application: starts the built standalone on a display and a
# dummy JACK server of its own (through the end-to-end harness), puts it in each measured
# state, and prints its CPU over a window of wall time (% of one core: the whole process, and
# the message, timer and audio threads apart), its resident memory and the frames a second the
# response screen showed meanwhile (counted on the display). A benchmark: it prints
# figures and never fails on one.
#
#   editor_cost.sh --app NAME=APP [--app NAME=APP]... --x11 E2E_X11 --state KELVANE_STATE
#                  --zones KELVANE_ZONES --bench-state KELVANE_BENCH_STATE [--runs N]
#                  [--rows "ROW..."] [--seconds S] [--profile]
#
# With several applications (a build before and after a change), every run measures each row
# for each of them in turn, so that a machine whose load changes meanwhile weighs on all alike;
# the table gives the median over the runs. Rows (all by default):
#   idle1       default preset, scale 1
#   idle175     default preset, scale 1.75
#   drift       DRIFT 60 % on the shown comb, scale 1
#   lfo         an LFO ring on every knob of the shown comb and on OUTPUT, scale 1
#   storm1      GENERATE once a second, scale 1
#   storm175    GENERATE once a second, scale 1.75
#   memory      resident memory at scale 1 after a visit to 1.5, against a fresh start at 1
#   hidden      the window minimised
# --profile adds, after each row's window, 5 s of `perf record -e cpu-clock` on the application
# and prints the share of its samples spent resampling pictures (the framework's transformed
# image fills): near zero when every cached picture is copied at device resolution.
# `kelvane.sh bench` runs it on the build folder's application.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/e2e/e2e.sh
source "$BENCH_DIR/../../tools/e2e/e2e.sh"

BENCH_APPS=() BENCH_NAMES=() BENCH_RUNS=3 BENCH_SECONDS=10 BENCH_TOOL=""
BENCH_ROWS="idle1 idle175 drift lfo storm1 storm175 memory hidden"
BENCH_WARMUP=7   # the tube decodes its frames while it plays its first 6 s loop
BENCH_RESULTS="" BENCH_PROFILE=0

# Larger than the harness's screen: the canvas at 1.75 is 2170 x 1265.
E2E_SCREEN="2400x1400"

bench_usage() {
    sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'
}

# bench_ticks PID: one line per thread, "TID TICKS NAME" (user + system clock ticks).
bench_ticks() {
    local task stat name
    for task in /proc/"$1"/task/*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        name=$(cat "$task/comm" 2>/dev/null | tr ' ' '_')
        printf '%s %s %s\n' "${task##*/}" "$(sed 's/^.*) //' <<<"$stat" | awk '{ print $12 + $13 }')" "$name"
    done
}

bench_rss_mb() {
    awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"
}

# bench_measure DURING...: runs DURING (a command that takes the window's length) between two
# readings of every thread's ticks; prints "TOTAL MESSAGE TIMER AUDIO OTHER" in % of one core.
# The message thread is the main thread; the framework's timer thread is named "Timer thread"
# ... its name starts with "Timer"; the audio callback runs on the JACK client's thread, the
# busiest thread not otherwise named.
bench_measure() {
    local before="$E2E_TMP/ticks0" after="$E2E_TMP/ticks1" t0 t1
    bench_ticks "$E2E_APP_PID" >"$before"
    t0=$(date +%s%N)
    "$@"
    bench_ticks "$E2E_APP_PID" >"$after"
    t1=$(date +%s%N)
    awk -v pid="$E2E_APP_PID" -v hz="$(getconf CLK_TCK)" -v ns="$((t1 - t0))" '
        FNR == NR { start[$1] = $2; next }
        {
            d = $2 - start[$1]
            total += d
            if ($1 == pid) msg += d
            else if ($3 ~ /Timer/) timer += d
            else if ($3 ~ /[Jj]ack|[Aa]udio|Kelvane/) audio += d
            else other += d
        }
        END {
            k = 100 / hz / (ns / 1e9)
            printf "%.1f %.1f %.1f %.1f %.1f\n", total * k, msg * k, timer * k, audio * k, other * k
        }' "$before" "$after"
}

bench_sleep() { sleep "$BENCH_SECONDS"; }

# bench_watch_screen: counts, in the background over the measured window, the frames drawn into
# the response screen (a few units inside its outline, in window pixels); bench_screen_frames
# then prints "PER_SECOND LONGEST_MS" (the longest wait between two frames).
bench_watch_screen() {
    local x y w h
    read -r x y w h <<<"$(e2e_zone screen)"
    e2e_canvas_rect
    read -r x y w h < <(awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v s="$E2E_SCALE" \
        -v ox="$((E2E_CX - E2E_X))" -v oy="$((E2E_CY - E2E_Y))" \
        'BEGIN { printf "%d %d %d %d\n", ox + (x + 20) * s, oy + (y + 30) * s, (w - 40) * s, (h - 60) * s }')
    "$E2E_X11" frames "$E2E_WIN" "$x" "$y" "$w" "$h" "$BENCH_SECONDS" >"$E2E_TMP/frames" 2>/dev/null &
    BENCH_WATCH=$!
}

bench_screen_frames() {
    wait "$BENCH_WATCH" 2>/dev/null
    awk '{ printf "%s %s\n", $2, $3; found = 1 } END { if (!found) print "0 0" }' "$E2E_TMP/frames"
}

# GENERATE on a grid of whole seconds from the first click: a click and the pointer's way back
# take a few tenths of a second, so a fixed pause after them made launches 1.3-1.4 s apart and
# let the fast frames after each one lapse (each lasts 1.1 s).
bench_generate_storm() {
    local i x y start left
    read -r x y <<<"$(e2e_spot generate)"
    e2e_canvas_to_screen "$x" "$y"
    start=$(date +%s%N)
    for ((i = 1; i <= BENCH_SECONDS; i++)); do
        e2e_click "$E2E_PX" "$E2E_PY"
        e2e_park_pointer
        left=$((start + i * 1000000000 - $(date +%s%N)))
        [ "$left" -gt 0 ] && sleep "$(awk -v ns="$left" 'BEGIN { printf "%.3f", ns / 1e9 }')"
    done
}

# The share (%) of the application's samples over 5 s that resample a picture.
bench_resampling_share() {
    local data="$E2E_TMP/perf.data"
    perf record -q -e cpu-clock -F 499 -g -p "$E2E_APP_PID" -o "$data" -- sleep 5 >/dev/null 2>&1 || { echo "n/a"; return; }
    perf report -q -i "$data" --stdio --no-children --sort sym -g none 2>/dev/null |
        awk '/TransformedImageFill/ { sub(/%/, "", $1); total += $1 } END { printf "%.1f\n", total }'
}

# bench_scale SCALE: resizes the window for the canvas to show at about SCALE (the editor keeps
# its aspect ratio and may take a pixel more or less than asked for).
bench_scale() {
    local w h
    read -r w h < <(awk -v s="$1" -v cw="$E2E_CANVAS_W" -v ch="$E2E_CANVAS_H" 'BEGIN { printf "%d %d\n", cw * s + 0.5, ch * s + 0.5 }')
    e2e_resize $((w + 2 * E2E_BORDER)) $((h + 2 * E2E_BORDER + E2E_TITLE_BAR))
    e2e_park_pointer
}

# bench_start APP STATE...: a fresh home whose state holds STATE (kelvane_bench_state's
# assignments), then the application, left alone until its first tube loop has played.
bench_start() {
    E2E_APP="$1"
    shift
    E2E_HOME=""
    e2e_new_home
    "$BENCH_TOOL" "$(e2e_settings_file)" "$@" || e2e_fail "cannot prepare the state $*"
    e2e_start_app
    e2e_park_pointer
    sleep "$BENCH_WARMUP"
}

# Ends the application through its close request; one that does not end in time is stopped.
bench_stop() {
    "$E2E_X11" close "$E2E_WIN" >/dev/null 2>&1
    local deadline=$((SECONDS + 20))
    while e2e_app_running && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
    e2e_app_running && e2e_log "the application did not end within 20 s of the close request: stopped"
    e2e_stop_pid "$E2E_APP_PID"
    E2E_APP_PID="" E2E_WIN=""
}

# bench_record NAME ROW RUN FIGURES...
bench_record() {
    printf '%s %s %s %s\n' "$1" "$2" "$3" "${*:4}" >>"$BENCH_RESULTS"
    printf '  %-8s %-9s run %s: %s\n' "$1" "$2" "$3" "${*:4}"
}

# bench_row NAME APP ROW RUN: measures one row; figures are "TOTAL MESSAGE TIMER AUDIO OTHER RSS
# FPS LONGEST_MS".
bench_row() {
    local name="$1" app="$2" row="$3" run="$4" cpu rss mods=() t during=bench_sleep
    case "$row" in
        idle1) bench_start "$app" ui.uiScale=1 ;;
        idle175) bench_start "$app" ui.uiScale=1.75 ;;
        drift) bench_start "$app" ui.uiScale=1 drift=0.6 ;;
        lfo)
            for t in freq feedback damping density spread stereo drift mix output; do mods+=("mod_$t=0.5"); done
            bench_start "$app" ui.uiScale=1 "${mods[@]}" ;;
        storm1) bench_start "$app" ui.uiScale=1; during=bench_generate_storm ;;
        storm175) bench_start "$app" ui.uiScale=1.75; during=bench_generate_storm ;;
        memory)
            bench_start "$app" ui.uiScale=1
            bench_scale 1.5
            sleep "$BENCH_WARMUP"
            bench_scale 1
            e2e_park_pointer
            sleep "$BENCH_WARMUP" ;;
        hidden)
            bench_start "$app" ui.uiScale=1
            "$E2E_X11" iconify "$E2E_WIN" || e2e_fail "cannot minimise the window"
            sleep 1 ;;
        *) e2e_fail "no row named $row" ;;
    esac
    bench_watch_screen
    cpu=$(bench_measure "$during")
    local frames
    frames=$(bench_screen_frames)
    [ "$row" = hidden ] && "$E2E_X11" deiconify "$E2E_WIN"
    rss=$(bench_rss_mb "$E2E_APP_PID")
    local resampling=""
    [ "$BENCH_PROFILE" = 1 ] && resampling=$(bench_resampling_share)
    bench_stop
    bench_record "$name" "$row" "$run" $cpu "$rss" $frames $resampling
}

# The medians over the runs, one line per row and application.
bench_table() {
    printf '\nMedians over %s run(s) of %s s (CPU in %% of one core; RSS in MB; fps: frames a second drawn\n' \
        "$BENCH_RUNS" "$BENCH_SECONDS"
    printf 'into the response screen, gap_ms: the longest wait between two; %s cores, load %s)\n' \
        "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-9s %-8s %7s %7s %7s %7s %7s %7s %7s %7s %s\n' row app total message timer audio other rss fps gap_ms \
        "$([ "$BENCH_PROFILE" = 1 ] && echo resampled%)"
    local row name
    for row in $BENCH_ROWS; do
        for name in "${BENCH_NAMES[@]}"; do
            awk -v n="$name" -v r="$row" '
                function median(col,   i, j, t, m, v) {
                    m = 0
                    for (i = 1; i <= count; i++) v[i] = rows[i, col]
                    for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
                    return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
                }
                $1 == n && $2 == r { count++; for (c = 4; c <= NF; c++) rows[count, c] = $c }
                END {
                    if (!count) exit
                    printf "%-9s %-8s %7.1f %7.1f %7.1f %7.1f %7.1f %7.0f %7.1f %7.0f", r, n, median(4), median(5), median(6), median(7), median(8), median(9), median(10), median(11)
                    if (rows[1, 12] != "") printf " %7.1f", median(12)
                    printf "\n"
                }' "$BENCH_RESULTS"
        done
    done
}

bench_main() {
    local arg
    while [ $# -gt 0 ]; do
        case "$1" in
            --app)
                arg="$2"
                [ "${arg#*=}" != "$arg" ] || arg="app=$arg"
                BENCH_NAMES+=("${arg%%=*}") BENCH_APPS+=("$(realpath -- "${arg#*=}")")
                shift 2 ;;
            --x11) E2E_X11="$2"; shift 2 ;;
            --state) E2E_STATE="$2"; shift 2 ;;
            --zones) E2E_ZONES="$2"; shift 2 ;;
            --bench-state) BENCH_TOOL=$(realpath -- "$2"); shift 2 ;;
            --runs) BENCH_RUNS="$2"; shift 2 ;;
            --rows) BENCH_ROWS="$2"; shift 2 ;;
            --seconds) BENCH_SECONDS="$2"; shift 2 ;;
            --profile) BENCH_PROFILE=1; shift ;;
            -h | --help) bench_usage; return 0 ;;
            *) printf 'editor_cost.sh: unknown argument %s (see --help)\n' "$1" >&2; return 2 ;;
        esac
    done
    [ ${#BENCH_APPS[@]} -gt 0 ] || { bench_usage >&2; return 2; }
    [ -x "$BENCH_TOOL" ] || { printf 'editor_cost.sh: no kelvane_bench_state at %s\n' "$BENCH_TOOL" >&2; return 2; }
    E2E_APP="${BENCH_APPS[0]}"
    e2e_setup
    BENCH_RESULTS="$E2E_TMP/results"
    : >"$BENCH_RESULTS"
    e2e_start_display
    e2e_start_jack

    local run row i
    for ((run = 1; run <= BENCH_RUNS; run++)); do
        for row in $BENCH_ROWS; do
            for i in "${!BENCH_APPS[@]}"; do
                e2e_step "run $run, $row, ${BENCH_NAMES[$i]}"
                bench_row "${BENCH_NAMES[$i]}" "${BENCH_APPS[$i]}" "$row" "$run"
            done
        done
    done
    bench_table
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    bench_main "$@"
fi
