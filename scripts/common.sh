# Shared by run.sh and test.sh: package installation and the build, both quiet unless they fail.
set -euo pipefail

KESTRUNE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KESTRUNE_BUILD=${KESTRUNE_BUILD:-$KESTRUNE_ROOT/build}

BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libarchive-dev libsodium-dev)
TEST_PACKAGES=(python3-pyftpdlib python3-openssl openssl vsftpd 7zip xauth xvfb desktop-file-utils appstream dpkg-dev file
    libcap2 libcrypt1 libpam0g libsodium23 libssl3)
# pure-ftpd conflicts with vsftpd as a package: the tests run its binary unpacked here instead.
PURE_FTPD_ROOT=/opt/kestrune-test/pure-ftpd

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Runs a command with its output kept in a log that is shown only when it fails.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # A server package would otherwise start its daemon on the standard port during installation.
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e "$policy" ]; then
        as_root sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
        made_policy=1
    fi
    quietly as_root apt-get update
    quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    [ $made_policy -eq 1 ] && as_root rm -f "$policy"
    return 0
}

# Unpacks pure-ftpd (only its files; its libraries come from TEST_PACKAGES) for the TLS tests.
unpack_pure_ftpd() {
    [ -x "$PURE_FTPD_ROOT/usr/sbin/pure-ftpd" ] && return 0
    local work
    work=$(mktemp -d)
    (cd "$work" && quietly apt-get download pure-ftpd)
    as_root mkdir -p "$PURE_FTPD_ROOT"
    as_root dpkg-deb -x "$work"/pure-ftpd_*.deb "$PURE_FTPD_ROOT"
    rm -rf "$work"
}

build_project() {
    quietly cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_BUILD" "$@"
    quietly cmake --build "$KESTRUNE_BUILD" -j "$(nproc)"
}
