#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// The 7z command, to check archives with a tool that is not ours and to make archives we did not
// write. Debian's 7zip package installs it as 7zz, p7zip as 7z; empty when neither is there.
QString sevenZipCommand();

// Runs the 7z command in the working folder (the current one when empty) and returns its exit
// code, -1 when it did not finish; its standard output goes to `output`.
int run7z(const QStringList& arguments, QString* output = nullptr, const QString& workingFolder = QString());

// The paths of the files (not folders) that `7z l -slt` lists in the archive, sorted; empty when
// the command fails.
QStringList filesListedBy7z(const QString& archivePath);

// What filesListedBy7z gives for the archive of an Upload All that replaced these files: them and
// the run's record, sorted.
QStringList withRunRecord(QStringList files);

// One item of a crafted archive: a file, a folder or a symbolic link (the AE_IF* types of
// libarchive), stored under any path at all.
struct CraftedEntry {
    QByteArray path;
    mode_t type;
    QByteArray content;    // for files
    QByteArray linkTarget; // for symbolic links
};

// Writes a 7z archive entry by entry, so that a test can store what no archiver of ours would.
void writeCraftedArchive(const QString& path, const QList<CraftedEntry>& entries);

// The bytes of a 7z archive of one stored (uncompressed) file whose index declares any size at
// all, whatever the data: to show what a damaged or hostile index makes of an extraction.
QByteArray sevenZipDeclaringSize(const QByteArray& name, quint64 declaredSize, const QByteArray& data);
