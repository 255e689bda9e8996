#pragma once

#include <QString>
#include <cstdint>

struct FileVersionNumbers {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
};

// The version the build compiled in (the project version).
FileVersionNumbers getFileVersionNumbers();

// The four numbers joined by ".", as in "0.7.0.12".
QString getVersionText();
QString versionText(const FileVersionNumbers& numbers);
