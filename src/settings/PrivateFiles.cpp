/*
 * Guards the folders and files that hold the user's secrets. makeFolderPath creates missing
 * folders from the top down with owner-only rights, and checkPrivatePath refuses a path that is a
 * symbolic link, is owned by someone else, or can be written by group or others.
 * ensurePrivateFolder runs both, in that order, on the cleaned path.
 */
#include "settings/PrivateFiles.h"

#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Folders are made one level at a time so that each one this call makes gets owner-only rights,
// whatever the umask; folders that were there already keep theirs.
void makeFolderPath(const QString& folder) {
    const QString parent = QFileInfo(folder).path();
    // The parent != folder test ends the recursion at the root, where path() gives back the path
    // itself.
    if (parent != folder && !QFileInfo::exists(parent))
        makeFolderPath(parent);
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0) {
        ::chmod(path.constData(), 0700);
        return;
    }
    // A path that is already there is no error and keeps its own rights.
    if (errno != EEXIST)
        throw FileError(QStringLiteral("Cannot create the folder \"%1\": %2").arg(folder, systemError(errno)));
}

} // namespace

void checkPrivatePath(const QString& path) {
    struct stat status {};
    // lstat, not stat, so that a symbolic link is seen as a link rather than followed to its
    // target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw FileError(QStringLiteral("Cannot check \"%1\": %2").arg(path, systemError(errno)));
    }
    if (S_ISLNK(status.st_mode))
        throw FileError(QStringLiteral("\"%1\" is a symbolic link; it is not used").arg(path));
    if (status.st_uid != ::geteuid())
        throw FileError(QStringLiteral("\"%1\" belongs to another user; it is not used").arg(path));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw FileError(QStringLiteral("\"%1\" can be changed by other users; it is not used until only "
                                       "its owner can write it")
                            .arg(path));
}

void ensurePrivateFolder(const QString& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    makeFolderPath(cleaned);
    checkPrivatePath(cleaned);
}
