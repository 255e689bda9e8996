/*
 * Counts a run's server steps from the log lines that pass through, going by each line's prefix,
 * keeps the archive path a backup line names, and passes every line on unchanged to the next
 * target.
 */
#include "engine/RunTally.h"

#include "engine/RunManifest.h"
#include "util/Errors.h"

void RunTally::insertTopLine(const QString& line) {
    // The upload run logs "FTP PUT a -> b", the rollback "FTP PUT (a) -> (b)"; alike for MakeDir.
    if (line.startsWith(QLatin1String("FTP PUT ")))
        ++uploaded;
    else if (line.startsWith(QLatin1String("FTP MakeDir ")))
        ++created;
    else if (line.startsWith(QLatin1String("FTP Delete ")))
        ++removed;
    else if (line.startsWith(QLatin1String("Left on the server, ")))
        ++left;
    else if (line.startsWith(QLatin1String("FTP Backup ")))
        archive = line.mid(int(sizeof("FTP Backup ")) - 1);
    if (next != nullptr)
        next->insertTopLine(line);
}

int RunTally::filesArchived() const {
    if (archive.isEmpty())
        return 0;
    // Opens the archive again on each call; any KestruneError counts as nothing archived.
    try {
        return static_cast<int>(archivedUserFiles(archive).size());
    } catch (const KestruneError&) {
        return 0;
    }
}

QString secondsText(qint64 milliseconds) {
    return QString::number(double(milliseconds) / 1000.0, 'f', 1);
}
