#include "settings/TrustStore.h"

#include "settings/PasswordProtection.h"
#include "util/CertificateFingerprint.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A trust list of this size already holds thousands of servers; anything larger is not ours.
constexpr qint64 kMaxTrustFileBytes = 1 << 20;

// Certificates and SSH host keys share the file: a host key's line starts with a word of its own, so
// that a line of one kind is never read as the other.
const QByteArray kHostKeyTag = QByteArrayLiteral("ssh-host-key");

struct TrustEntry {
    TrustStore::Kind kind = TrustStore::Kind::certificate;
    QString host;
    quint16 port = 0;
    QByteArray fingerprint;
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void refuse(const QString& path, const QString& reason) {
    throw FileError(
        QStringLiteral("The list of trusted certificates \"%1\" is not used: %2").arg(path, reason));
}

// What makes a file or folder unfit to hold the user's trust: another owner, or rights for others
// to change it. Empty when it is fit.
QString unfitness(const struct stat& status, bool folder) {
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return folder ? QStringLiteral("it is not a folder") : QStringLiteral("it is not a regular file");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users can change it");
    return QString();
}

// The folder must be the user's own and closed to others: in a folder that others can write, the
// file could be swapped for theirs between two reads.
void checkFolder(const QString& folder) {
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        refuse(folder, systemError(errno));
    }
    if (S_ISLNK(status.st_mode))
        refuse(folder, QStringLiteral("it is a symbolic link"));
    if (const QString reason = unfitness(status, true); !reason.isEmpty())
        refuse(folder, reason);
}

QString normalHost(const QString& host) {
    return host.trimmed().toLower();
}

// One entry a line: host, port and fingerprint separated by blanks, after the tag for a host key.
// Lines that are not entries are skipped: a damaged line costs one question, never a wrong answer.
QList<TrustEntry> parseEntries(const QByteArray& bytes) {
    QList<TrustEntry> entries;
    for (const QByteArray& line : bytes.split('\n')) {
        QList<QByteArray> fields = line.simplified().split(' ');
        TrustStore::Kind kind = TrustStore::Kind::certificate;
        if (fields.size() == 4 && fields.at(0) == kHostKeyTag) {
            kind = TrustStore::Kind::hostKey;
            fields.removeFirst();
        }
        if (fields.size() != 3)
            continue;
        bool portOk = false;
        const uint port = fields.at(1).toUInt(&portOk);
        const QString fingerprintText = QString::fromLatin1(fields.at(2));
        const auto fingerprint = kind == TrustStore::Kind::hostKey ? parseHostKeyFingerprint(fingerprintText)
                                                                    : parseFingerprint(fingerprintText);
        if (!portOk || port == 0 || port > 65535 || !fingerprint || fields.at(0).isEmpty())
            continue;
        entries.append(
            {kind, normalHost(QString::fromUtf8(fields.at(0))), static_cast<quint16>(port), *fingerprint});
    }
    return entries;
}

QList<TrustEntry> readEntries(const QString& fileName) {
    checkFolder(QFileInfo(fileName).path());
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        refuse(fileName, errno == ELOOP ? QStringLiteral("it is a symbolic link") : systemError(errno));
    }
    QByteArray bytes;
    struct stat status {};
    QString problem;
    if (::fstat(fd, &status) != 0)
        problem = systemError(errno);
    else if (problem = unfitness(status, false); problem.isEmpty() && status.st_size > kMaxTrustFileBytes)
        problem = QStringLiteral("it is too large");
    if (problem.isEmpty()) {
        bytes.resize(static_cast<qsizetype>(status.st_size));
        if (::read(fd, bytes.data(), static_cast<size_t>(bytes.size())) != static_cast<ssize_t>(bytes.size()))
            problem = QStringLiteral("it cannot be read");
    }
    ::close(fd);
    if (!problem.isEmpty())
        refuse(fileName, problem);
    return parseEntries(bytes);
}

// Written whole under a new name with owner-only rights and then renamed over the old file, so that
// a reader sees the old list or the new one, never half of either.
void writeEntries(const QString& fileName, const QList<TrustEntry>& entries) {
    QByteArray bytes;
    for (const TrustEntry& entry : entries) {
        const bool hostKey = entry.kind == TrustStore::Kind::hostKey;
        const QString fingerprint =
            hostKey ? formatHostKeyFingerprint(entry.fingerprint) : formatFingerprint(entry.fingerprint);
        bytes += (hostKey ? kHostKeyTag + ' ' : QByteArray()) + entry.host.toUtf8() + ' ' +
                 QByteArray::number(entry.port) + ' ' + fingerprint.toLatin1() + '\n';
    }
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray pending = path + ".new-" + QByteArray::number(::getpid());
    ::unlink(pending.constData());
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileError(QStringLiteral("Cannot write the list of trusted certificates \"%1\": %2")
                            .arg(fileName, systemError(errno)));
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() &&
                         ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(pending.constData(), path.constData()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(pending.constData());
        throw FileError(QStringLiteral("Cannot write the list of trusted certificates \"%1\": %2")
                            .arg(fileName, systemError(error)));
    }
}

} // namespace

QString trustStoreFileName() {
    const QString keyFile = passwordKeyFileName();
    return keyFile.isEmpty() ? QString() : QFileInfo(keyFile).path() + QStringLiteral("/trusted-certificates");
}

TrustStore::TrustStore() : fileName_(trustStoreFileName()) {}

std::optional<QByteArray> TrustStore::fingerprintFor(const QString& host, quint16 port, Kind kind) const {
    if (fileName_.isEmpty())
        return std::nullopt;
    const QString wanted = normalHost(host);
    for (const TrustEntry& entry : readEntries(fileName_))
        if (entry.kind == kind && entry.host == wanted && entry.port == port)
            return entry.fingerprint;
    return std::nullopt;
}

void TrustStore::remember(const QString& host, quint16 port, const QByteArray& fingerprint, Kind kind) {
    if (fileName_.isEmpty())
        throw FileError(QStringLiteral("There is no configuration folder for the list of trusted certificates"));
    const QString wanted = normalHost(host);
    // A host name with a blank or a line break could not be read back as one entry.
    if (wanted.isEmpty() || wanted.contains(QRegularExpression(QStringLiteral("\\s"))))
        throw FileError(QStringLiteral("\"%1\" cannot be kept in the list of trusted certificates").arg(host));
    const QString folder = QFileInfo(fileName_).path();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            throw FileError(QStringLiteral("Cannot create the folder \"%1\"").arg(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QList<TrustEntry> entries = readEntries(fileName_);
    entries.removeIf([&](const TrustEntry& entry) {
        return entry.kind == kind && entry.host == wanted && entry.port == port;
    });
    entries.append({kind, wanted, port, fingerprint});
    writeEntries(fileName_, entries);
}
