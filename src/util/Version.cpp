/*
 * Gives the program's four version numbers from the KESTRUNE_VERSION macros and joins them with
 * dots.
 */
#include "util/Version.h"

FileVersionNumbers getFileVersionNumbers() {
    // The patch and tweak macros fill release and build.
    return {KESTRUNE_VERSION_MAJOR, KESTRUNE_VERSION_MINOR, KESTRUNE_VERSION_PATCH, KESTRUNE_VERSION_TWEAK};
}

QString versionText(const FileVersionNumbers& numbers) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(numbers.major)
        .arg(numbers.minor)
        .arg(numbers.release)
        .arg(numbers.build);
}

QString getVersionText() { return versionText(getFileVersionNumbers()); }
