/*
 * Keeps the record of remote paths a run may write and answers whether a path is allowed.
 * fromListing fills completeFolders once from the remote listing. The note methods then add
 * entries under the mutex while connections work. allows tries the temporary-name pattern first,
 * then the archived, made-folder and listed-as-added sets, and finally the complete listings.
 * check turns a refusal into WriteRefused, translated when a translator is set. Folder keys always
 * end with "/", so noted folders and the prefix cut from a path match.
 */
#include "engine/WriteRule.h"

#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "engine/RemoteFolders.h"
#include "engine/SafeUpload.h"
#include "translation/MessageFormat.h"
#include "translation/Translator.h"

namespace {

// The index just after the last slash: "/www/a.txt" gives 5, and a path with no slash gives 0, so
// the whole text is the name.
qsizetype nameStart(const QString& remotePath) {
    return remotePath.lastIndexOf(u'/') + 1;
}

} // namespace

// Both the English constructor and check's translated branch use this one format, so both start
// from the same source text.
QString WriteRefused::messageFormat() {
    return QStringLiteral("Not written: \"%s\" was not seen by this run. Its old version is not in the run's "
                          "backup, and no complete listing showed it absent.");
}

WriteRefused::WriteRefused(const QString& remotePath)
    : WriteRefused(remotePath, formatMessage(messageFormat(), {remotePath})) {}

WriteRefused::WriteRefused(const QString& remotePath, const QString& shownMessage)
    : KestruneError(shownMessage), path(remotePath) {}

WriteRule WriteRule::fromListing(const TFileList& remoteList, const TFolderTable& folders,
                                 const QString& remoteBase) {
    WriteRule rule;
    // A list that is not a successful listing yields an empty rule, which passes only temporary
    // names.
    if (!remoteList.isListed())
        return rule;
    QHash<QString, QSet<QString>> names;
    // The base folder ("") is seeded here. Each directory entry also adds its own subfolder, so an
    // empty subfolder, which has no entries of its own, still gets an empty name set from
    // names.value and counts as completely listed.
    QSet<QString> listedFolders{QString()};
    for (const TFldList& entry : remoteList) {
        const QString relativeFolder = folders.getFolderName(entry.FldID);
        names[relativeFolder].insert(entry.FName);
        if (entry.isDirectory())
            listedFolders.insert(relativeFolder + entry.FName + u'/');
    }
    for (const QString& relativeFolder : std::as_const(listedFolders)) {
        // A folder the walk never took in, or whose listing it could not read whole, proves nothing
        // by what it lacks.
        if (remoteList.isBelowUnlisted(relativeFolder))
            continue;
        rule.completeFolders.insert(folderKey(remoteFolderOf(remoteBase, relativeFolder)),
                                    names.value(relativeFolder));
    }
    return rule;
}

// The mutex cannot be moved, so each object keeps its own and only the data moves, under both
// locks.
WriteRule::WriteRule(WriteRule&& other) noexcept {
    *this = std::move(other);
}

WriteRule& WriteRule::operator=(WriteRule&& other) noexcept {
    if (this == &other)
        return *this;
    // scoped_lock takes both mutexes without risking deadlock against a move in the opposite
    // direction.
    const std::scoped_lock lock(mutex, other.mutex);
    translator = other.translator;
    completeFolders = std::move(other.completeFolders);
    archived = std::move(other.archived);
    madeFolders = std::move(other.madeFolders);
    listedAsAdded = std::move(other.listedAsAdded);
    return *this;
}

// "/www" and "/www/" become the same key.
QString WriteRule::folderKey(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

void WriteRule::noteCompleteListing(const QString& folder, const QSet<QString>& names) {
    const std::lock_guard lock(mutex);
    completeFolders.insert(folderKey(folder), names);
}

void WriteRule::noteArchived(const QString& remotePath) {
    const std::lock_guard lock(mutex);
    archived.insert(remotePath);
}

void WriteRule::noteFolderMade(const QString& folder) {
    const std::lock_guard lock(mutex);
    madeFolders.insert(folderKey(folder));
}

void WriteRule::noteListedAsAdded(const QString& remotePath) {
    const std::lock_guard lock(mutex);
    listedAsAdded.insert(remotePath);
}

bool WriteRule::allows(const QString& remotePath) const {
    const qsizetype start = nameStart(remotePath);
    const QString name = remotePath.mid(start);
    // A path ending in "/" has no name and is refused, e.g. "/www/".
    if (name.isEmpty())
        return false;
    if (isSafeUploadName(name))
        return true;
    const QString folder = remotePath.left(start);
    const std::lock_guard lock(mutex);
    // madeFolders is matched against the direct parent only. A file in a subfolder of a made
    // folder passes only once that subfolder is noted too.
    if (archived.contains(remotePath) || madeFolders.contains(folder) || listedAsAdded.contains(remotePath))
        return true;
    const auto listed = completeFolders.constFind(folder);
    // With completeFolders["/www/"] = {"a.txt"}, "/www/b.txt" is allowed because the listing
    // showed it absent. "/www/a.txt" is refused unless it is archived. A folder never completely
    // listed refuses every name.
    return listed != completeFolders.constEnd() && !listed->contains(name);
}

void WriteRule::check(const QString& remotePath) const {
    if (allows(remotePath))
        return;
    // Without a translator the message stays in English.
    if (!translator)
        throw WriteRefused(remotePath);
    throw WriteRefused(remotePath, translator->formatTranslated(WriteRefused::messageFormat(), {remotePath}));
}
