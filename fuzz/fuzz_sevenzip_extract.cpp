// A backup archive that is not what the program wrote: extracted below a folder of its own, it may
// write nowhere else.
#include "FuzzInput.h"
#include "engine/SevenZipArchive.h"
#include "util/Errors.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString archive = writeFuzzFile(QStringLiteral("backup.7z"), fuzzBytes(data, size));
    const QString base = fuzzFolder() + QStringLiteral("/extract");
    QDir(base).removeRecursively();
    QDir().mkpath(base + QStringLiteral("/out"));
    try {
        listSevenZipArchive(archive);
        extractSevenZipArchive(archive, base + QStringLiteral("/out"));
    } catch (const KestruneError&) {
    }
    // Beside the destination nothing may have appeared.
    const QStringList beside = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("out")})
        __builtin_trap();
    return 0;
}
