#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests of the engine, the
# FTP client and the windows and dialogs under them; then builds the test programs that start threads
# with ThreadSanitizer and runs them; last, builds the Debian package and tries it out. Each step says
# how long it took.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Runs the command and tells on standard error how many seconds it took, whether or not it failed.
timed() {
    local label=$1 start status=0
    shift
    start=$(date +%s)
    "$@" || status=$?
    echo "test.sh: $label took $(($(date +%s) - start)) s" >&2
    return $status
}

# Builds the Debian package, installs it with apt, checks that the installed companion tells the
# project's version, and removes the package again so that the machine is left as it was.
check_debian_package() {
    if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q 'install ok installed'; then
        echo "A kestrune package is installed already; the package check would replace it" >&2
        return 1
    fi
    rm -f "$KESTRUNE_BUILD"/kestrune_*.deb
    (cd "$KESTRUNE_BUILD" && quietly cpack -G DEB)
    local deb expected version status=0
    deb=$(ls "$KESTRUNE_BUILD"/kestrune_*.deb)
    expected=$(sed -n 's/^project(kestrune VERSION \([0-9.]*\).*/\1/p' "$KESTRUNE_ROOT/CMakeLists.txt")
    quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
    version=$(/usr/bin/kestrune-sync --version 2>&1) || status=1
    quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y kestrune
    if [ $status -ne 0 ] || [ "$version" != "kestrune-sync $expected" ]; then
        echo "The installed kestrune-sync --version said: $version (expected kestrune-sync $expected)" >&2
        return 1
    fi
}

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
unpack_pure_ftpd
unpack_proftpd
timed "the build" build_project -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=ON
# Every run reports; the script fails when any did.
status=0
timed "the tests" bash -c 'cd "$1" && ctest --output-on-failure -j "$(nproc)"' _ "$KESTRUNE_BUILD" || status=1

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
timed "the AddressSanitizer build" \
    quietly cmake --build "$KESTRUNE_SANITIZE_BUILD" -j "$(nproc)" --target "${sanitized_targets[@]}"
areas_pattern=$(IFS='|'; echo "${SANITIZED_AREAS[*]}")
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    timed "the AddressSanitizer tests" \
    ctest --test-dir "$KESTRUNE_SANITIZE_BUILD" --output-on-failure -j "$(nproc)" -R "^($areas_pattern)\\." || status=1

# The test programs that start threads, built with ThreadSanitizer in a folder of their own (it
# cannot share one with AddressSanitizer) and only those. A race fails the run; what the detector
# cannot judge inside Qt is suppressed by library in tests/tsan.supp, which says why for each.
KESTRUNE_TSAN_BUILD=${KESTRUNE_TSAN_BUILD:-$KESTRUNE_ROOT/build-tsan}
THREADED_TESTS=(engine.tst_connectionpool engine.tst_parallellisting engine.tst_parallelupload
    engine.tst_backuparchive engine.tst_progressreporter engine.tst_fileentries engine.tst_runmanifest ftp.tst_FtpCancel
    translation.tst_translation)
threaded_targets=("${THREADED_TESTS[@]#*.}")
quietly cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_TSAN_BUILD" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=OFF \
    -DKESTRUNE_SANITIZE_THREAD=ON
timed "the ThreadSanitizer build" \
    quietly cmake --build "$KESTRUNE_TSAN_BUILD" -j "$(nproc)" --target "${threaded_targets[@]}"
threaded_pattern=$(IFS='|'; echo "${THREADED_TESTS[*]}")
TSAN_OPTIONS=${TSAN_OPTIONS:-"$(tsan_options)"} \
    timed "the ThreadSanitizer tests" \
    ctest --test-dir "$KESTRUNE_TSAN_BUILD" --output-on-failure -j "$(nproc)" -R "^(${threaded_pattern//./\\.})\$" || status=1

timed "the package check" check_debian_package || status=1
exit $status
