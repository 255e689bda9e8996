#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests of the engine, the
# FTP client and the windows and dialogs under them.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_project -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=ON
# Both runs report; the script fails when either did.
status=0
(cd "$KESTRUNE_BUILD" && ctest --output-on-failure -j "$(nproc)") || status=1

# Only the test programs that run under the sanitizers are built there.
KESTRUNE_SANITIZE_BUILD=${KESTRUNE_SANITIZE_BUILD:-$KESTRUNE_ROOT/build-sanitize}
SANITIZED_AREAS=(engine ftp ui)
sanitized_targets=()
for area in "${SANITIZED_AREAS[@]}"; do
    for source in "$KESTRUNE_ROOT/tests/$area"/tst_*.cpp; do
        sanitized_targets+=("$(basename "$source" .cpp)")
    done
done
quietly cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_SANITIZE_BUILD" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_SANITIZE=ON
quietly cmake --build "$KESTRUNE_SANITIZE_BUILD" -j "$(nproc)" --target "${sanitized_targets[@]}"
areas_pattern=$(IFS='|'; echo "${SANITIZED_AREAS[*]}")
cd "$KESTRUNE_SANITIZE_BUILD"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --output-on-failure -j "$(nproc)" -R "^($areas_pattern)\\." || status=1
exit $status
