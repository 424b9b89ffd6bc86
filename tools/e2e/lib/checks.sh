# shellcheck shell=bash
# The end-to-end harness's measures and checks: the application's CPU, and the state it saved
# on quitting (read with kelvane_state). Sourced by e2e.sh.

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
