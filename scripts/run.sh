#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it from its own folder,
# where it keeps params.txt and finds trans/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build_project -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=OFF
cd "$KESTRUNE_BUILD/bin"
exec ./kestrune
