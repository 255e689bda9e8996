/*
 * Writes and reads the text record of one run, kept inside its backup archive. RunManifest gathers
 * records from connections working at once under one mutex, and contents() hands out a copy of
 * them. runManifestText turns that copy into lines, and parseRunManifest checks those lines and
 * turns them back into the same value. The text is a header line, then the server, folder and time
 * lines, then one line per record in the order the records were noted. readRunManifest and
 * addRunManifest move the text in and out of a 7z archive; adding it rewrites the archive beside
 * the old one and renames the new one over it.
 */
#include "engine/RunManifest.h"

#include "engine/SevenZipArchive.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"
#include "util/SingleName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cctype>
#include <cstdio>

namespace {

// The first line names the format and its version: a later version this one cannot read is refused
// rather than half understood.
const QByteArray kHeader("kestrune-run 1");

// Keywords of the second, third and fourth lines, each followed by one space and its value.
const QByteArray kServer("server");
const QByteArray kFolder("folder");
const QByteArray kTime("time");

// The word each action is written as at the start of its line; actionOf is its inverse, so a new
// action needs a case here and an entry in actionOf's list.
QByteArray keywordOf(RunAction action) {
    switch (action) {
    case RunAction::replaced:
        return "replaced";
    case RunAction::added:
        return "added";
    case RunAction::removed:
        return "removed";
    case RunAction::folderMade:
        return "folder-made";
    case RunAction::folderRemoved:
        return "folder-removed";
    }
    return {};
}

// Tries every action's keyword in turn; an unknown or empty keyword gives nullopt.
std::optional<RunAction> actionOf(const QByteArray& keyword) {
    for (const RunAction action : {RunAction::replaced, RunAction::added, RunAction::removed,
                                   RunAction::folderMade, RunAction::folderRemoved}) {
        if (keywordOf(action) == keyword)
            return action;
    }
    return std::nullopt;
}

// A path or folder as one line's last field: "%", and every control character (a line break in a
// name would start a record of its own) as "%" and two hex digits.
QByteArray encodeField(const QString& text) {
    QByteArray encoded;
    // Works on the UTF-8 bytes, so bytes of 0x80 and above pass unchanged and only ASCII controls,
    // DEL and '%' are escaped.
    for (const char byte : text.toUtf8()) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7f || byte == '%')
            encoded += '%' + QByteArray::number(code, 16).rightJustified(2, '0');
        else
            encoded += byte;
    }
    return encoded;
}

// Every parse failure ends here, so a damaged manifest always surfaces as an ArchiveError that
// carries a reason.
[[noreturn]] void damaged(const QString& why) {
    throw ArchiveError(QStringLiteral("The run's record in the archive is damaged: %1").arg(why));
}

QString decodeField(const QByteArray& field) {
    QByteArray decoded;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) != '%') {
            decoded += field.at(i);
            continue;
        }
        // Each '%' needs exactly two hex digits after it: "%0a" gives a line feed, while "%4" at
        // the end or "%zz" raises; hex digits of either case are taken.
        const QByteArray digits = field.mid(i + 1, 2);
        if (digits.size() != 2 || !isxdigit(static_cast<unsigned char>(digits.at(0))) ||
            !isxdigit(static_cast<unsigned char>(digits.at(1))))
            damaged(QStringLiteral("a malformed escape"));
        decoded += static_cast<char>(digits.toInt(nullptr, 16));
        i += 2;
    }
    return QString::fromUtf8(decoded);
}

// A path below the remote folder, held to the same checks as an archive entry's: not absolute, no
// "..", no empty or "." name, every name one entry of its folder.
QString checkedPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(u'\\'))
        damaged(QStringLiteral("the path \"%1\" lies outside the remote folder").arg(path));
    // Splitting on '/' turns "a//b" or a trailing "a/" into an empty name, which is refused like
    // "." and "..".
    for (const QString& name : path.split(u'/')) {
        if (name.isEmpty() || name == u"." || name == u".." || !isSingleName(name))
            damaged(QStringLiteral("the path \"%1\" lies outside the remote folder").arg(path));
    }
    return path;
}

QDateTime parseTime(const QByteArray& text) {
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    if (!time.isValid())
        damaged(QStringLiteral("the time \"%1\" cannot be read").arg(QString::fromLatin1(text.left(40))));
    return time;
}

QByteArray timeText(const QDateTime& time) {
    // Written in UTC, so the text does not depend on the machine's time zone.
    return time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

// The rest of the line after the keyword and one space.
QByteArray restAfter(const QByteArray& line, qsizetype keywordLength) {
    // A keyword without a space after it, or "time " with nothing after the space, raises: the
    // value must hold at least one byte.
    if (line.size() <= keywordLength + 1 || line.at(keywordLength) != ' ')
        damaged(QStringLiteral("a line without its value"));
    return line.mid(keywordLength + 1);
}

RunServer parseServer(const QByteArray& value) {
    // "protocol port host": the host last, as it is the one field that could hold anything.
    const QList<QByteArray> fields = value.split(' ');
    bool ok = false;
    RunServer server;
    if (fields.size() != 3 || fields.at(0).isEmpty() || fields.at(2).isEmpty())
        damaged(QStringLiteral("the server is not named as it should be"));
    server.protocol = QString::fromLatin1(fields.at(0));
    server.port = fields.at(1).toInt(&ok);
    if (!ok || server.port <= 0 || server.port > 65535)
        damaged(QStringLiteral("the server's port cannot be read"));
    server.host = decodeField(fields.at(2));
    return server;
}

RunRecord parseRecord(const QByteArray& line) {
    // Without a space, left(-1) gives the whole line, so a bare "removed" would match an action;
    // the space test below still refuses it.
    const qsizetype space = line.indexOf(' ');
    const std::optional<RunAction> action = actionOf(line.left(space));
    if (space < 0 || !action)
        damaged(QStringLiteral("a line of an unknown kind"));
    RunRecord record;
    record.action = *action;
    QByteArray rest = line.mid(space + 1);
    if (record.action == RunAction::added) {
        // "added size time path"
        const qsizetype sizeEnd = rest.indexOf(' ');
        // Finds the space after the size, then the one after the time; the time holds no space, so
        // all that follows is the path, spaces included. For "added 12 <time> a b.txt" the size is
        // 12 and the path is "a b.txt".
        const qsizetype timeEnd = sizeEnd < 0 ? -1 : rest.indexOf(' ', sizeEnd + 1);
        if (timeEnd < 0)
            damaged(QStringLiteral("an added file without its size and time"));
        bool ok = false;
        record.size = rest.left(sizeEnd).toLongLong(&ok);
        // toLongLong accepts a leading '+', so that form is refused by hand; the writer never
        // produces it, and a negative size is refused as well.
        if (!ok || record.size < 0 || rest.left(sizeEnd).startsWith('+'))
            damaged(QStringLiteral("an added file's size cannot be read"));
        record.time = parseTime(rest.mid(sizeEnd + 1, timeEnd - sizeEnd - 1));
        rest = rest.mid(timeEnd + 1);
    }
    // Every action's path ends its line and gets the same decoding and check. Records other than
    // added keep size -1 and an invalid time, as the note methods give them, so a record that is
    // written and read back compares equal.
    record.path = checkedPath(decodeField(rest));
    return record;
}

} // namespace

RunServer runServerOf(const RemoteSession& session) {
    // Every kind of encryption reaches the same files: the protocol is the family (FTP or SFTP), not
    // the connection's security, so that changing the latter does not make a run's archive foreign.
    const TFTPConnectionParams& params = session.FTPConnectionParams();
    return {params.Protocol == RemoteProtocol::sftp ? QStringLiteral("sftp") : QStringLiteral("ftp"), params.Host,
            session.serverPort()};
}

QString RunServer::shown() const {
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3").arg(protocol, shownHost).arg(port);
}

// Paths in the order they were recorded, duplicates kept; the list is empty when there are none.
QStringList RunManifestContents::pathsOf(RunAction action) const {
    QStringList paths;
    for (const RunRecord& record : records) {
        if (record.action == action)
            paths.append(record.path);
    }
    return paths;
}

RunManifest::RunManifest(const RunServer& server, const QString& remoteFolder, const QDateTime& time)
    : server(server), remoteFolder(remoteFolder), time(time) {}

// Every note method funnels here, so records keep the order in which the connections took the
// lock.
void RunManifest::note(RunRecord record) {
    const std::lock_guard lock(mutex);
    records.append(std::move(record));
}

void RunManifest::noteReplaced(const QString& path) {
    note({RunAction::replaced, path, -1, {}});
}

void RunManifest::noteAdded(const QString& path, qint64 size, const QDateTime& givenTime) {
    note({RunAction::added, path, size, givenTime});
}

void RunManifest::noteRemoved(const QString& path) {
    note({RunAction::removed, path, -1, {}});
}

void RunManifest::noteFolderMade(const QString& path) {
    note({RunAction::folderMade, path, -1, {}});
}

void RunManifest::noteFolderRemoved(const QString& path) {
    note({RunAction::folderRemoved, path, -1, {}});
}

bool RunManifest::anyRecord() const {
    const std::lock_guard lock(mutex);
    return !records.isEmpty();
}

// A copy taken under the lock; the fixed fields come along so that the value stands alone.
RunManifestContents RunManifest::contents() const {
    const std::lock_guard lock(mutex);
    return {server, remoteFolder, time, records};
}

QByteArray RunManifest::toText() const {
    // Formats the copy outside the lock, so writing the text does not hold up the connections.
    return runManifestText(contents());
}

// Every line, the last one included, ends in '\n', which parseRunManifest requires.
QByteArray runManifestText(const RunManifestContents& contents) {
    QByteArray text = kHeader + '\n';
    text += kServer + ' ' + contents.server.protocol.toLatin1() + ' ' +
            QByteArray::number(contents.server.port) + ' ' +
            encodeField(contents.server.host).replace(' ', "%20") + '\n';
    text += kFolder + ' ' + encodeField(contents.remoteFolder) + '\n';
    text += kTime + ' ' + timeText(contents.time) + '\n';
    for (const RunRecord& record : contents.records) {
        text += keywordOf(record.action) + ' ';
        if (record.action == RunAction::added)
            text += QByteArray::number(record.size) + ' ' + timeText(record.time) + ' ';
        text += encodeField(record.path) + '\n';
    }
    return text;
}

RunManifestContents parseRunManifest(const QByteArray& text) {
    // The size cap is checked before any split, so an oversized text is never broken into lines.
    if (text.size() > kLargestRunManifest)
        damaged(QStringLiteral("it is larger than a run's record may be"));
    // A text that was cut short loses its final '\n' and is refused, rather than read with half a
    // record.
    if (!text.endsWith('\n'))
        damaged(QStringLiteral("it ends in the middle of a line"));
    QList<QByteArray> lines = text.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty last element; dropping that element leaves
    // just the lines.
    lines.removeLast();
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.size() > kLongestManifestLine)
            damaged(QStringLiteral("a line is longer than any record"));
    }
    // The header and the three fixed lines are the least a manifest holds; one with no records is
    // valid.
    if (lines.size() < 4 || lines.at(0) != kHeader)
        damaged(QStringLiteral("it does not begin as a run's record does"));
    if (!lines.at(1).startsWith(QByteArray(kServer + ' ')) ||
        !lines.at(2).startsWith(QByteArray(kFolder + ' ')) ||
        !lines.at(3).startsWith(QByteArray(kTime + ' ')))
        damaged(QStringLiteral("the server, folder or time is missing"));
    RunManifestContents contents;
    contents.server = parseServer(restAfter(lines.at(1), kServer.size()));
    contents.remoteFolder = decodeField(restAfter(lines.at(2), kFolder.size()));
    // "/www" passes; "www" or "/a/../b" raise.
    if (!contents.remoteFolder.startsWith(u'/') || contents.remoteFolder.split(u'/').contains(u".."))
        damaged(QStringLiteral("the remote folder is not an absolute path"));
    contents.time = parseTime(restAfter(lines.at(3), kTime.size()));
    // Records start on the fifth line; the first bad one raises and no partial contents are
    // returned.
    for (qsizetype i = 4; i < lines.size(); ++i)
        contents.records.append(parseRecord(lines.at(i)));
    return contents;
}

std::optional<RunManifestContents> readRunManifest(const QString& archivePath) {
    const std::optional<QByteArray> text =
        readSevenZipFile(archivePath, QString::fromLatin1(kRunManifestName), kLargestRunManifest);
    if (!text)
        return std::nullopt;
    return parseRunManifest(*text);
}

void addRunManifest(const QString& archivePath, const RunManifestContents& contents) {
    const QFileInfo archive(archivePath);
    // Beside the archive, under a name no rollback takes, until it is complete.
    QTemporaryFile written(archive.dir().filePath(QStringLiteral(".backup-XXXXXX.part")));
    // Opening creates the file under a unique name. It is closed at once so that the copy below
    // can write to it by that name, and the object still removes it if anything throws before the
    // rename.
    if (!written.open())
        throw ArchiveError(
            QStringLiteral("Cannot add the run's record to %1: %2").arg(archivePath, written.errorString()));
    written.close();
    // The copy leaves out any manifest the archive already holds, so adding one again replaces it.
    copySevenZipArchiveWith(archivePath, written.fileName(), QString::fromLatin1(kRunManifestName),
                            runManifestText(contents), QDateTime::currentDateTimeUtc());
    // The archive keeps its time: which archive is newest is what Roll Back goes by.
    const QDateTime modified = archive.lastModified();
    QFile replacement(written.fileName());
    // The old time is given only when the new file can be opened; the rename goes ahead either
    // way.
    if (replacement.open(QIODevice::ReadWrite)) {
        replacement.setFileTime(modified, QFileDevice::FileModificationTime);
        replacement.close();
    }
    // A rename within one folder replaces the old archive in one step: readers see either the old
    // archive or the complete new one.
    if (::rename(QFile::encodeName(written.fileName()).constData(),
                 QFile::encodeName(archivePath).constData()) != 0)
        throw ArchiveError(QStringLiteral("Cannot add the run's record to %1").arg(archivePath));
    // After the rename the temporary name is gone, so the file must not be removed when the object
    // is destroyed; any earlier throw leaves the removal in place.
    written.setAutoRemove(false);
}

QStringList archivedUserFiles(const QString& archivePath) {
    QStringList files = listSevenZipArchive(archivePath);
    files.removeAll(QString::fromLatin1(kRunManifestName));
    return files;
}
