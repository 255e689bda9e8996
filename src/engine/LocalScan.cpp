#include "engine/LocalScan.h"

#include "settings/TextHelpers.h"

#include "engine/AppState.h"
#include "engine/DisplayList.h"
#include "engine/EntryPaths.h"
#include "util/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSameTimeTolerance = 0.00001; // days, 0.864 seconds

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FolderIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderIdentity&) const = default;
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Windows-style attribute bits, which is what the rest of the program reads from FTypeL.
qint16 attributesOf(const char* name, const struct stat& status) {
    qint16 attributes = 0;
    if (S_ISDIR(status.st_mode))
        attributes |= kAttributeDirectory;
    if ((status.st_mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    if (name[0] == '.')
        attributes |= kAttributeHidden;
    return attributes;
}

// The name of a folder item as the program names files (QFile::decodeName). The usual name is
// plain ASCII: it is widened into a buffer kept from item to item, and only the names kept in the
// list cost a string of their own.
class ItemName {
public:
    QStringView decode(const char* name) {
        decoded.clear();
        size_t length = 0;
        for (; name[length] != '\0'; ++length) {
            if (static_cast<unsigned char>(name[length]) >= 0x80) {
                decoded = QFile::decodeName(name);
                return decoded;
            }
            if (length == buffer.size())
                buffer.resize(buffer.size() * 2);
            buffer[length] = static_cast<char16_t>(name[length]);
        }
        return QStringView(buffer.data(), static_cast<qsizetype>(length));
    }

    // The decoded name as a string of its own; the view must be the one decode gave last.
    QString take(QStringView view) { return decoded.isNull() ? view.toString() : std::move(decoded); }

private:
    // Room for the longest name most file systems allow.
    std::vector<char16_t> buffer = std::vector<char16_t>(256);
    QString decoded;
};

qint64 modificationMSecs(const struct stat& status) {
    return static_cast<qint64>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// The verdict against the matching remote entry, or none.
QChar compareWithRemote(const TFldList* remoteEntry, const TFldList& entry) {
    if (remoteEntry == nullptr)
        return kActionNew;
    // A listing line without a date says nothing about which side is newer.
    if (remoteEntry->FDatePrecision == TimePrecision::Unknown)
        return kActionUndetermined;
    TDateTime localDate = entry.FDate;
    if (remoteEntry->FDatePrecision > entry.FDatePrecision)
        localDate = truncateToPrecision(localDate, remoteEntry->FDatePrecision);
    if (std::abs(remoteEntry->FDate - localDate) < kSameTimeTolerance && remoteEntry->FSize == entry.FSize)
        return kActionUnchanged;
    return localDate > remoteEntry->FDate ? kActionLocalNewer : kActionRemoteNewer;
}

// One scan of a local tree: the settings it reads, the state it writes, and the folders on the
// path being scanned, which keep a link back up the tree from being followed for ever.
class LocalScanner {
public:
    LocalScanner(AppState& state, TFileList& list)
        : folders(state.FolderTable), remote(state.RemoteFileList), list(list),
          rootLength(localRootFolder(state.settings).size()),
          excludedFolders(upperCaseLatinLetters(state.settings.lExcludedFolders).replace(u'\\', u'/')),
          excludeBelow(state.settings.lExcludeBelow),
          remoteUnknown(state.RemoteFileList.isEmpty() && !state.RemoteFileList.isListed()) {}

    bool scan(const QString& folder);

private:
    bool scanFolder(const QString& folder, DirHandle dir);
    bool scanSubFolder(int parentFd, const char* name, const QString& folder, const struct stat& status);
    bool enterFolder(int fd, const QString& folder, FolderIdentity identity);
    bool isExcluded(const QString& folder) const;
    bool isExcludedHere(const QString& folder) const;
    TFldList makeEntry(QString name, const char* rawName, const struct stat& status, qint32 folderId);
    // What every entry of one folder shares in its verdict.
    struct FolderVerdict {
        bool excluded;
        bool belowUnlisted;
    };
    QChar verdictOf(const TFldList& entry, FolderVerdict folder, int remoteMatch) const;
    bool namesUnresolvedLink(const TFldList& entry, int remoteMatch) const;
    // The local list lacks some of what the folder holds: a folder that could not be opened, an entry
    // that could not be read, a folder on the path reached again through a link. Below it, what the
    // list lacks proves nothing (the list keeps such folders as the remote list keeps its unlisted ones).
    void markNotRead(const QString& folder) { list.markUnlisted(folder.mid(rootLength)); }

    TFolderTable& folders;
    const TFileList& remote;
    TFileList& list;
    qsizetype rootLength;
    QString excludedFolders;
    bool excludeBelow;
    // Without a listing nothing can be said; an empty folder that was listed makes every entry new.
    bool remoteUnknown;
    // True while the tree of an excluded folder is scanned.
    bool insideExcludedFolder = false;
    LocalTimeConverter times;
    ItemName itemName;
    std::vector<FolderIdentity> openFolders;
};

bool LocalScanner::scan(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (path.contains('\0'))
        throw FileError(QStringLiteral("Not a folder path: %1").arg(folder));
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return scanFolder(folder, nullptr);
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return scanFolder(folder, nullptr);
    }
    return enterFolder(fd, folder, {status.st_dev, status.st_ino});
}

// Takes the open folder over.
bool LocalScanner::enterFolder(int fd, const QString& folder, FolderIdentity identity) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return scanFolder(folder, nullptr);
    }
    openFolders.push_back(identity);
    const bool excluded = scanFolder(folder, DirHandle(dir));
    openFolders.pop_back();
    return excluded;
}

// A folder already on the path (reached again through a link) is listed by its caller but not
// entered again. Its identity is the status its entry was listed with, which followed links: one
// status per entry, folders included. Should the folder be swapped for a link between that status
// and the opening, the link's target is caught one level further down.
bool LocalScanner::scanSubFolder(int parentFd, const char* name, const QString& folder,
                                 const struct stat& status) {
    const FolderIdentity identity{status.st_dev, status.st_ino};
    if (std::find(openFolders.begin(), openFolders.end(), identity) != openFolders.end()) {
        markNotRead(folder);
        return isExcludedHere(folder);
    }
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return scanFolder(folder, nullptr);
    return enterFolder(fd, folder, identity);
}

// Lists one folder (none when dir is null: it could not be opened) and descends into its
// sub-folders as they come.
bool LocalScanner::scanFolder(const QString& folder, DirHandle dir) {
    const bool excluded = isExcludedHere(folder);
    if (!dir) {
        markNotRead(folder);
        return excluded;
    }
    const int fd = dirfd(dir.get());
    // Added to the folder table with the folder's first entry, so an empty folder adds nothing.
    qint32 folderId = -1;
    FolderVerdict verdict{excluded, false};
    while (const dirent* item = readdir(dir.get())) {
        const char* name = item->d_name;
        if (isDotOrDotDot(name))
            continue;
        struct stat status;
        if (fstatat(fd, name, &status, 0) != 0) {
            // A name that went away while the folder was read was never there; any other (a link
            // leading nowhere, a name the user may not look at) stands for something the list lacks.
            struct stat linkStatus;
            if (errno != ENOENT || fstatat(fd, name, &linkStatus, AT_SYMLINK_NOFOLLOW) == 0)
                markNotRead(folder);
            continue;
        }
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode))
            continue;
        if (folderId < 0) {
            folderId = folders.getFolderID(folder.mid(rootLength));
            // Below a remote folder nobody could look into, a missing entry is no sign of a new file.
            verdict.belowUnlisted = remote.isBelowUnlisted(folders.getFolderName(folderId));
        }
        // The entry of the same name on the server, looked up once: its verdict compares with it,
        // and its name is shared rather than held a second time by the local list.
        const QStringView itemText = itemName.decode(name);
        const int remoteMatch = remote.isEmpty() ? -1 : remote.indexOfMatch(folderId, itemText, isFolder);
        TFldList entry = makeEntry(remoteMatch >= 0 ? remote.at(remoteMatch).FName : itemName.take(itemText),
                                   name, status, folderId);
        entry.Action = verdictOf(entry, verdict, remoteMatch);
        const int index = list.count();
        const QString subFolder = isFolder && name[0] != '.' ? folder + entry.FName + u'/' : QString();
        list.append(std::move(entry));
        if (!subFolder.isEmpty()) {
            const bool outer = insideExcludedFolder;
            insideExcludedFolder = excluded;
            const bool subFolderExcluded = scanSubFolder(fd, name, subFolder, status);
            insideExcludedFolder = outer;
            if (subFolderExcluded)
                list.setAction(index, kActionExcluded);
        }
    }
    return excluded;
}

// The folder's exclusion key is ";", its path below the local root without the trailing "/", and
// ";": ;docs/old; for docs/old/, ;; for the root. Only the leading root is cut off: the root's text
// may occur again further down the path.
bool LocalScanner::isExcluded(const QString& folder) const {
    const QString relative = stripTrailingChars(folder.mid(rootLength), {u'/'});
    const QString key = u';' + ensureTrailingChar(relative, u';');
    return excludedFolders.contains(upperCaseLatinLetters(key));
}

// A folder in the list, or, when exclusion takes whole trees, any folder below one.
bool LocalScanner::isExcludedHere(const QString& folder) const {
    return isExcluded(folder) || (excludeBelow && insideExcludedFolder);
}

TFldList LocalScanner::makeEntry(QString name, const char* rawName, const struct stat& status,
                                 qint32 folderId) {
    TFldList entry;
    entry.FldID = folderId;
    entry.FName = std::move(name);
    entry.FSize = S_ISDIR(status.st_mode) ? 0 : static_cast<qint64>(status.st_size);
    entry.FDate = times.fromMSecsSinceEpoch(modificationMSecs(status));
    entry.FsrcType = tLocal;
    entry.FTypeL = attributesOf(rawName, status);
    entry.FDatePrecision = TimePrecision::Millisecond;
    return entry;
}

QChar LocalScanner::verdictOf(const TFldList& entry, FolderVerdict folder, int remoteMatch) const {
    if (remoteUnknown || folder.belowUnlisted)
        return kActionUndetermined;
    if (folder.excluded)
        return kActionExcluded;
    if (namesUnresolvedLink(entry, remoteMatch))
        return kActionUndetermined;
    return compareWithRemote(remoteMatch >= 0 ? &remote.at(remoteMatch) : nullptr, entry);
}

// A link on the server that leads nowhere known holds the name: whatever an upload of a file or a
// folder of that name wrote would go where nobody looked. Such a link also leaves its own path
// unlisted, which spares the search everywhere else.
bool LocalScanner::namesUnresolvedLink(const TFldList& entry, int remoteMatch) const {
    if (!remote.hasUnlistedFolders())
        return false;
    // Such a link is no folder: for a file the match found already is the one.
    const int index =
        entry.isDirectory() ? remote.indexOfMatch(entry.FldID, entry.FName, false) : remoteMatch;
    return index >= 0 && remote.at(index).FTypeR == ditSymbolicLinkUnresolved;
}

} // namespace

QString upperCaseLatinLetters(QString text) {
    for (QChar& character : text) {
        if (character >= u'a' && character <= u'z')
            character = QChar(character.unicode() - (u'a' - u'A'));
    }
    return text;
}

bool scanLocalFolder(AppState& state, const QString& folder, TFileList& list) {
    return LocalScanner(state, list).scan(folder);
}

void loadLocalFileList(AppState& state) {
    state.LocalFileList.clear();
    // No local folder chosen yet (a first start): nothing to list, and nothing wrong to report.
    if (localRootFolder(state.settings).isEmpty()) {
        fillDisplayListAll(state);
        return;
    }
    try {
        // A tree kept in step with the server holds about as many entries as its remote list: sized
        // so, the list of a first load is not moved (and held twice) while it grows. A reload keeps
        // the room of the list it replaces.
        state.LocalFileList.reserve(state.RemoteFileList.count());
        scanLocalFolder(state, localRootFolder(state.settings), state.LocalFileList);
        sortFileList(state.LocalFileList, state.FolderTable);
        // What the server has beyond these entries can be told only after a scan that went through;
        // a local folder that is missing scans as empty, and says nothing of the kind.
        state.LocalFileList.setListed(QFileInfo(localRootFolder(state.settings)).isDir());
        fillDisplayListAll(state);
    } catch (const std::exception&) {
        // Emptied before the box is shown: the grid may repaint while it is open.
        state.LocalFileList.clear();
        fillDisplayListAll(state);
        state.translator.translatedMessageDlg(
            state.ui,
            QStringLiteral("Error occurred while loading content of local directory. \r\nPlease check "
                           "application settings."),
            mtError, mbOK, 0);
    }
}

QChar compareFileEntry(const TFileList& remoteList, const TFldList& entry) {
    const int index = findFileEntry(remoteList, entry);
    return compareWithRemote(index >= 0 ? &remoteList.at(index) : nullptr, entry);
}
