#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests of the engine, the
# FTP client and the windows and dialogs under them; last, builds the Debian package and tries it out.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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
check_debian_package || status=1
exit $status
