#include "ftp/FtpSession.h"

#include "util/Errors.h"

// How an FTP session stores a file so that its target never holds half a file: STOR under a
// temporary name, SITE CHMOD when the target shows a mode a new file would not get, RNFR/RNTO over the
// target (after DELE of the target where the server will not rename over a file).

namespace {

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

void log(const StoreReport& report, const QString& line) {
    if (report.log)
        report.log(line);
}

} // namespace

// Best effort: the file's own error is what the caller reports, and a leftover is removed by the
// next listing anyway. A cancelled store still removes its temporary file: Cancel stops the run, not
// its clean-up, as long as the server answers in time.
void TFTPNonThrd::removeQuietly(const QString& remotePath) {
    if (!client.isConnected())
        return;
    const FtpClient::CleanupAfterCancel cleanup(client);
    try {
        client.Delete(remotePath);
    } catch (const KestruneError&) {
    }
}

void TFTPNonThrd::renameOver(const QString& from, const QString& to, const QString& shownTo,
                             bool targetExists, const StoreReport& report) {
    if (!targetExists) {
        client.Rename(from, to);
        return;
    }
    // Whether the server carried out the rename is not known until it answers, and a reply can be
    // lost.
    report.note();
    if (!client.refusesRenameOver()) {
        try {
            client.Rename(from, to);
            return;
        } catch (const FtpError& error) {
            if (!refusesRenameOver(error, client.lastCommand()))
                throw;
        }
        noteRenameOverRefused(shownTo, report);
    }
    deleteThenRename(from, to);
}

// Only a refused RNTO points at the existing target; a refused RNFR means no rename at all, and
// deleting the target then would only lose it.
bool TFTPNonThrd::refusesRenameOver(const FtpError& error, const QString& refusedVerb) {
    return error.kind() == FtpErrorKind::serverReply && error.replyCode() >= 500 && refusedVerb == u"RNTO";
}

void TFTPNonThrd::noteRenameOverRefused(const QString& shownTo, const StoreReport& report) {
    client.noteRenameOverRefused();
    // Upload All has the old file in its backup; a single upload replaces it as a direct one would.
    log(report,
        QStringLiteral("The server refuses to rename over \"%1\": the old file is deleted before each rename")
            .arg(shownTo));
}

void TFTPNonThrd::deleteThenRename(const QString& from, const QString& to) {
    // A target gone since the listing makes DELE fail harmlessly; the rename then decides.
    try {
        client.Delete(to);
    } catch (const FtpError& error) {
        if (error.kind() != FtpErrorKind::serverReply)
            throw;
    }
    client.Rename(from, to);
}

// The stored file's time, RNFR and RNTO in one round trip; their answers are met in the order they
// went out, as renameOver and SetModTime meet them one by one.
void TFTPNonThrd::finishInOneBatch(const QString& temporary, const StoredFile& file,
                                   const StoreReport& report) {
    if (file.target.exists)
        report.note();
    FtpClient::BatchedRename outcome;
    try {
        outcome = client.renameWithTime(temporary, file.remotePath, file.time);
        if (outcome.refusal) {
            if (!file.target.exists || !refusesRenameOver(*outcome.refusal, outcome.refusedVerb))
                throw FtpError(*outcome.refusal);
            noteRenameOverRefused(file.nameInLog(), report);
            deleteThenRename(temporary, file.remotePath);
        }
    } catch (const KestruneError&) {
        removeQuietly(temporary);
        throw;
    }
    if (outcome.timeRefusal)
        throw FtpError(*outcome.timeRefusal);
    if (!outcome.timeCarried)
        client.SetModTime(file.remotePath, file.time);
}

// A store begun on an existing file changes it at its first byte.
void TFTPNonThrd::storeDirectly(const StoredFile& file, const StoreReport& report) {
    if (file.target.exists)
        report.note();
    client.Put(file.localPath, file.remotePath);
    client.SetModTime(file.remotePath, file.time);
}

void TFTPNonThrd::storeSafely(const StoredFile& file, const StoreReport& report) {
    const bool modeToKeep = file.target.mode >= 0 && file.target.mode != kNewFileMode;
    if (file.target.link || (modeToKeep && client.refusesSiteChmod())) {
        storeDirectly(file, report);
        return;
    }
    const QString temporary = folderPartOf(file.remotePath) + newSafeUploadName();
    try {
        client.Put(file.localPath, temporary);
    } catch (const RunCancelled&) {
        // The client removed what the cancelled transfer left, as far as the server let it.
        throw;
    } catch (const KestruneError&) {
        removeQuietly(temporary);
        throw;
    }
    if (modeToKeep && !client.siteChmod(temporary, file.target.mode)) {
        log(report,
            QStringLiteral("The server refuses SITE CHMOD: \"%1\" is stored directly under its name to "
                           "keep its mode %2")
                .arg(file.nameInLog(), octal(file.target.mode)));
        removeQuietly(temporary);
        storeDirectly(file, report);
        return;
    }
    // A server known to refuse a rename over a file gets its DELE first, one command at a time.
    if (client.sendsBatches() && !(file.target.exists && client.refusesRenameOver())) {
        finishInOneBatch(temporary, file, report);
        return;
    }
    try {
        renameOver(temporary, file.remotePath, file.nameInLog(), file.target.exists, report);
    } catch (const KestruneError&) {
        removeQuietly(temporary);
        throw;
    }
    client.SetModTime(file.remotePath, file.time);
}
