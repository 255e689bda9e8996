#include "engine/SafeUpload.h"

#include "engine/ActivityLog.h"
#include "engine/FileList.h"
#include "engine/WriteRule.h"
#include "ftp/FtpClient.h"
#include "util/Errors.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>

namespace {

const QString kPrefix = QStringLiteral(".kestrune-");
const QString kSuffix = QStringLiteral(".part");
constexpr int kRandomWords = 4; // 128 bits, 32 hex digits

// What a file created by an FTP server usually gets (0666 under the common umask 022). A target
// that shows any other mode would lose it by being replaced with a new file.
constexpr int kNewFileMode = 0644;

QString folderPartOf(const QString& remotePath) {
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : remotePath.left(slash + 1);
}

QString octal(int mode) {
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

// Best effort: the file's own error is what the caller reports, and a leftover is removed by the
// next listing anyway. A cancelled store still removes its temporary file: Cancel stops the run, not
// its clean-up, as long as the server answers in time.
void removeQuietly(FtpClient& ftp, const QString& remotePath) {
    if (!ftp.isConnected())
        return;
    const FtpClient::CleanupAfterCancel cleanup(ftp);
    try {
        ftp.Delete(remotePath);
    } catch (const KestruneError&) {
    }
}

void noteChange(TargetChanges* changes) {
    if (changes)
        changes->note();
}

void renameOver(FtpClient& ftp, TActivityLog& log, const QString& from, const QString& to,
                const QString& shownTo, bool targetExists, TargetChanges* changes) {
    if (!targetExists) {
        ftp.Rename(from, to);
        return;
    }
    // Whether the server carried out the rename is not known until it answers, and a reply can be
    // lost.
    noteChange(changes);
    if (!ftp.refusesRenameOver()) {
        try {
            ftp.Rename(from, to);
            return;
        } catch (const FtpError& error) {
            // Only a refused RNTO points at the existing target; a refused RNFR means no rename
            // at all, and deleting the target then would only lose it.
            if (error.kind() != FtpErrorKind::serverReply || error.replyCode() < 500 ||
                ftp.lastCommand() != u"RNTO")
                throw;
        }
        ftp.noteRenameOverRefused();
        // Upload All has the old file in its backup; a single upload replaces it as a direct one would.
        log.addLog(QStringLiteral(
                       "The server refuses to rename over \"%1\": the old file is deleted before each rename")
                       .arg(shownTo));
    }
    // A target gone since the listing makes DELE fail harmlessly; the rename then decides.
    try {
        ftp.Delete(to);
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
    }
    ftp.Rename(from, to);
}

// A store begun on an existing file changes it at its first byte.
void storeDirectly(FtpClient& ftp, const StoredFile& file, TargetChanges* changes) {
    if (file.target.exists)
        noteChange(changes);
    ftp.Put(file.localPath, file.remotePath);
    ftp.SetModTime(file.remotePath, file.time);
}

} // namespace

ListedTarget listedTarget(const TFileList& remoteList, const TFldList& entry) {
    const int index = findFileEntry(remoteList, entry);
    if (index < 0)
        return {};
    const TFldList& remote = remoteList.at(index);
    return {true, remote.FModeR, remote.FTypeR == ditSymbolicLink};
}

QString newSafeUploadName() {
    std::array<quint32, kRandomWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString hex;
    for (const quint32 word : words)
        hex += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return kPrefix + hex + kSuffix;
}

bool isSafeUploadName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^\\.kestrune-[0-9a-f]{32}\\.part$"));
    return pattern.match(name).hasMatch();
}

void storeFile(FtpClient& ftp, TActivityLog& log, bool safe, const WriteRule& rule, const StoredFile& file,
               TargetChanges* changes) {
    try {
        rule.check(file.remotePath);
    } catch (const WriteRefused& refused) {
        log.addLog(refused.message());
        throw;
    }
    const bool modeToKeep = file.target.mode >= 0 && file.target.mode != kNewFileMode;
    if (!safe || file.target.link || (modeToKeep && ftp.refusesSiteChmod())) {
        storeDirectly(ftp, file, changes);
        return;
    }
    const QString temporary = folderPartOf(file.remotePath) + newSafeUploadName();
    try {
        ftp.Put(file.localPath, temporary);
    } catch (const RunCancelled&) {
        // The client removed what the cancelled transfer left, as far as the server let it.
        throw;
    } catch (const KestruneError&) {
        removeQuietly(ftp, temporary);
        throw;
    }
    if (modeToKeep && !ftp.siteChmod(temporary, file.target.mode)) {
        log.addLog(
            QStringLiteral("The server refuses SITE CHMOD: \"%1\" is stored directly under its name to "
                           "keep its mode %2")
                .arg(file.nameInLog(), octal(file.target.mode)));
        removeQuietly(ftp, temporary);
        storeDirectly(ftp, file, changes);
        return;
    }
    try {
        renameOver(ftp, log, temporary, file.remotePath, file.nameInLog(), file.target.exists, changes);
    } catch (const KestruneError&) {
        removeQuietly(ftp, temporary);
        throw;
    }
    ftp.SetModTime(file.remotePath, file.time);
}
