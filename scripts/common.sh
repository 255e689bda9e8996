# Shared by run.sh and test.sh: package installation and the build, both quiet unless they fail.
set -euo pipefail

KESTRUNE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KESTRUNE_BUILD=${KESTRUNE_BUILD:-$KESTRUNE_ROOT/build}
# Where apt looks for the policy that keeps services from starting during an installation.
KESTRUNE_POLICY_RC=${KESTRUNE_POLICY_RC:-/usr/sbin/policy-rc.d}

BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libarchive-dev libsodium-dev libssl-dev
    libssh-dev)
# lftp is the command-line mirror the benches measure the uploads and listings against.
TEST_PACKAGES=(python3-pyftpdlib python3-openssl openssl vsftpd 7zip xauth xvfb desktop-file-utils appstream dpkg-dev file lftp
    libcap2 libcrypt1 libpam0g libsodium23 libssl3 openssh-server openssh-client
    libacl1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6 libpcre2-8-0 libpcre2-posix3
    libtinfo6 zlib1g)
# pure-ftpd conflicts with vsftpd as a package: the tests run its binary unpacked here instead.
PURE_FTPD_ROOT=/opt/kestrune-test/pure-ftpd
# ProFTPD (proftpd-core, and proftpd-mod-crypto for its SFTP module) conflicts with vsftpd too: unpacked
# here, its libraries from TEST_PACKAGES.
PROFTPD_ROOT=/opt/kestrune-test/proftpd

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
    # A server package would otherwise start its daemon on the standard port during installation. A
    # policy the machine already has is its own and stays; one made here must go whatever happens,
    # or it would block every service start on the machine afterwards: the subshell's exit trap
    # removes it also when apt-get fails (set -e) or the script is interrupted.
    local policy=$KESTRUNE_POLICY_RC
    if [ -e "$policy" ]; then
        apt_install "${missing[@]}"
        return
    fi
    (
        trap 'as_root rm -f "$policy"' EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        as_root sh -c "printf '#!/bin/sh\nexit 101\n' > '$policy' && chmod 755 '$policy'"
        apt_install "${missing[@]}"
    )
}

apt_install() {
    quietly as_root apt-get update
    quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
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

# Unpacks ProFTPD with its SFTP module for the SFTP tests.
unpack_proftpd() {
    [ -x "$PROFTPD_ROOT/usr/sbin/proftpd" ] && [ -e "$PROFTPD_ROOT/usr/lib/proftpd/mod_sftp.so" ] && return 0
    local work
    work=$(mktemp -d)
    (cd "$work" && quietly apt-get download proftpd-core proftpd-mod-crypto)
    as_root mkdir -p "$PROFTPD_ROOT"
    as_root dpkg-deb -x "$work"/proftpd-core_*.deb "$PROFTPD_ROOT"
    as_root dpkg-deb -x "$work"/proftpd-mod-crypto_*.deb "$PROFTPD_ROOT"
    rm -rf "$work"
}

build_project() {
    quietly cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_BUILD" "$@"
    quietly cmake --build "$KESTRUNE_BUILD" -j "$(nproc)"
}

# ThreadSanitizer's settings for the threaded tests: the first race ends the program with an exit
# code of its own, and the suppressions cover what it cannot judge inside the libraries it was not
# built into. The tests start their servers with QProcess once threads run: its child only sets
# itself up and executes the server, which the detector's refusal to go on after such a fork does
# not allow for.
tsan_options() {
    echo "suppressions=$KESTRUNE_ROOT/tests/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
        "die_after_fork=0"
}
