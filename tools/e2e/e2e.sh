#!/usr/bin/env bash
# End-to-end runs of the built standalone application: it runs on an X display and a dummy
# JACK server of its own, is driven with the mouse and keyboard through xdotool as a user would
# drive it, is photographed, quits through its window's close request, and the state it saved
# on quitting is checked with kelvane_state. Where it clicks comes from kelvane_zones, which
# asks the editor where its controls are.
#
#   e2e.sh --app APP --x11 E2E_X11 --state KELVANE_STATE --zones KELVANE_ZONES [--out DIR]
#          [--flow NAME]
#
# From a build folder `build/`, by hand:
#   tools/e2e/e2e.sh --app build/processor/Kelvane_artefacts/Release/Standalone/Kelvane \
#       --x11 build/tools/e2e/e2e_x11 --state build/tools/e2e/kelvane_state \
#       --zones build/tools/e2e/kelvane_zones --out build/e2e/standalone
# or `ctest -R EndToEnd --output-on-failure` in the build folder.
#
# Sourced (`source tools/e2e/e2e.sh`), it only defines the functions (the library in lib/, the
# flows in flows/): a flow is a function `flow_NAME` that uses them; `--flow NAME` runs it
# (default: standalone). Every failure names the step it happened in, and everything started
# here is stopped on exit, failed or not.
#
# Needs: Xvfb, xdotool, ImageMagick (import, convert, compare, identify), jackd and jack_lsp
# (jackd2).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/run.sh
source "$E2E_DIR/lib/run.sh"
# shellcheck source=lib/servers.sh
source "$E2E_DIR/lib/servers.sh"
# shellcheck source=lib/app.sh
source "$E2E_DIR/lib/app.sh"
# shellcheck source=lib/canvas.sh
source "$E2E_DIR/lib/canvas.sh"
# shellcheck source=lib/input.sh
source "$E2E_DIR/lib/input.sh"
# shellcheck source=lib/windows.sh
source "$E2E_DIR/lib/windows.sh"
# shellcheck source=lib/shots.sh
source "$E2E_DIR/lib/shots.sh"
# shellcheck source=lib/checks.sh
source "$E2E_DIR/lib/checks.sh"
# shellcheck source=flows/standalone.sh
source "$E2E_DIR/flows/standalone.sh"
# shellcheck source=flows/presets.sh
source "$E2E_DIR/flows/presets.sh"

e2e_main() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --app) E2E_APP="$2"; shift 2 ;;
            --x11) E2E_X11="$2"; shift 2 ;;
            --state) E2E_STATE="$2"; shift 2 ;;
            --zones) E2E_ZONES="$2"; shift 2 ;;
            --out) E2E_OUT="$2"; shift 2 ;;
            --flow) E2E_FLOW="$2"; shift 2 ;;
            -h | --help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; return 0 ;;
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
