#!/usr/bin/env bash
# Set-up, build, run and test Kelvane on Debian 12.
#   ./kelvane.sh app     install what is missing, build, start the standalone application
#   ./kelvane.sh test    install what is missing, build everything, run the tests
#   ./kelvane.sh build   build everything (no install, no tests)
#   ./kelvane.sh bench [ARGS]  the application's CPU and memory in each measured state
#                        (bench/app/editor_cost.sh; ARGS go to it, e.g. --runs 5, or
#                        --app before=OTHER_BUILD/.../Kelvane to compare with another build)
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR="${KELVANE_BUILD_DIR:-build}"
JOBS="${KELVANE_JOBS:-$(nproc)}"

PACKAGES=(
    build-essential cmake pkg-config git python3
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev jackd2 libfreetype-dev libfontconfig1-dev
    libx11-dev libxdamage-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libgtest-dev libbenchmark-dev
    fonts-jetbrains-mono
    xvfb xauth xdotool lilv-utils imagemagick patch
    clang libclang-rt-14-dev clang-format
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    # jackd2 asks about real-time priority; the default answer is fine.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

configure() {
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
}

# The checked builds (README: fuzzing and sanitizers) need clang, which the default build does
# not use: compile the engine and the fuzz targets with it, so that those builds cannot break
# unnoticed. Unoptimised and without debug information: this only has to compile and link.
compile_with_clang() {
    local dir="${BUILD_DIR}-clang"
    mkdir -p "$dir"
    CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 \
        -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DKELVANE_FUZZ=ON -DKELVANE_BENCHMARKS=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
    cmake --build "$dir" -j "$JOBS" --target kv kelvane_fuzz_state kelvane_fuzz_preset \
        kelvane_fuzz_combunit kelvane_fuzz_text kelvane_fuzz_replay
}

# Every C++ file in the code's own style (.clang-format); lists the files that are not.
check_format() {
    local files
    files=$(find engine processor ui editor tools tests bench -name '*.cpp' -o -name '*.h' | sort)
    # shellcheck disable=SC2086
    clang-format --dry-run -Werror $files
}

case "${1:-}" in
    app)
        install_packages
        configure
        cmake --build "$BUILD_DIR" --target Kelvane_Standalone -j "$JOBS"
        exec "$BUILD_DIR/processor/Kelvane_artefacts/Release/Standalone/Kelvane"
        ;;
    test)
        install_packages
        check_format
        configure
        cmake --build "$BUILD_DIR" -j "$JOBS"
        compile_with_clang
        cd "$BUILD_DIR"
        # -noreset: the display must not reset when its last client leaves, or a test that
        # connects at that moment loses its connection.
        xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ctest --output-on-failure --timeout 900 -j "$JOBS"
        ;;
    build)
        configure
        cmake --build "$BUILD_DIR" -j "$JOBS"
        ;;
    bench)
        shift
        install_packages
        configure
        cmake --build "$BUILD_DIR" -j "$JOBS" --target Kelvane_Standalone e2e_x11 kelvane_state kelvane_zones kelvane_bench_state
        exec bench/app/editor_cost.sh --app "this=$BUILD_DIR/processor/Kelvane_artefacts/Release/Standalone/Kelvane" \
            --x11 "$BUILD_DIR/tools/e2e/e2e_x11" --state "$BUILD_DIR/tools/e2e/kelvane_state" \
            --zones "$BUILD_DIR/tools/e2e/kelvane_zones" \
            --bench-state "$BUILD_DIR/bench/kelvane_bench_state" "$@"
        ;;
    *)
        sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
