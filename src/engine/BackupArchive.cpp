#include "engine/BackupArchive.h"

#include "engine/AppState.h"
#include "engine/SevenZipArchive.h"
#include "engine/WorkFolders.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTime>

namespace {

// Hidden files count as well; a name ending otherwise (a restored archive, one being written) does
// not.
QFileInfoList backupArchives(const AppSettings& settings) {
    const QString folder = backupFolderOf(settings);
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryInfoList({QStringLiteral("*.7z")},
                                      QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                      QDir::Name);
}

void waitForNextSecond() {
    QThread::msleep(static_cast<unsigned long>(1000 - QTime::currentTime().msec()));
}

// Gives the finished archive the name of the current second, without replacing a file that has
// that name already (rename refuses to): a taken name means waiting for the next second.
QString publishArchive(const QString& writtenPath, const QString& folder) {
    for (;;) {
        const QString path = folder + backupArchiveName(QDateTime::currentDateTime());
        if (!QFileInfo::exists(path)) {
            if (QFile::rename(writtenPath, path))
                return path;
            if (!QFileInfo::exists(path))
                throw ArchiveError(QStringLiteral("Cannot name the archive %1").arg(path));
        }
        waitForNextSecond();
    }
}

} // namespace

QString backupArchiveName(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".7z");
}

QString createBackupArchive(AppState& state) {
    const QString tempFolder = tempFolderOf(state.settings);
    const QString folder = backupFolderOf(state.settings);
    if (folder.isEmpty())
        throw ArchiveError(QStringLiteral("No backup folder is set"));
    // Not reported by itself: when it is missing, the archive cannot be written, and that is.
    QDir().mkdir(folder);
    // Written under a name no rollback would take, so that an archive cut short never passes for
    // a backup.
    QTemporaryFile written(folder + QStringLiteral(".backup-XXXXXX.part"));
    if (!written.open())
        throw ArchiveError(
            QStringLiteral("Cannot create an archive in %1: %2").arg(folder, written.errorString()));
    written.close();
    writeSevenZipArchive(tempFolder, written.fileName());
    const QString path = publishArchive(written.fileName(), folder);
    written.setAutoRemove(false);
    state.ActivityLog.addLog(formatMessage(QStringLiteral("FTP Backup %s"), {path}));
    return path;
}

bool hasBackupArchive(const AppSettings& settings) {
    return !backupArchives(settings).isEmpty();
}

QString newestBackupArchive(const AppSettings& settings) {
    QFileInfo newest;
    for (const QFileInfo& archive : backupArchives(settings)) {
        if (newest.filePath().isEmpty() || archive.lastModified() > newest.lastModified())
            newest = archive;
    }
    return newest.filePath();
}
