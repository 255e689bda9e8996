#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
unpack_pure_ftpd
build_project -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=ON
cd "$KESTRUNE_BUILD"
ctest --output-on-failure -j "$(nproc)"
