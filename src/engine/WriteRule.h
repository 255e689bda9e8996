#pragma once

#include "util/Errors.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>

class TFileList;
class TFolderTable;
class Translator;

// A write the rule below refused: the run stops, as it does for other errors, and the path is in the
// message.
class WriteRefused : public KestruneError {
public:
    // The English message, with the path in its placeholder.
    static QString messageFormat();
    // The message in English.
    explicit WriteRefused(const QString& remotePath);
    // The message as the user reads it (translated already).
    WriteRefused(const QString& remotePath, const QString& shownMessage);
    QString remotePath() const { return path; }

private:
    QString path;
};

// The rule every write on the server obeys: a store, a rename over or a delete reaches a remote path
// only when the run has seen that path. Seen means one of:
// - its old version is in the run's archive (noteArchived);
// - a complete listing of its folder showed it absent (fromListing), or the run made the folder itself
//   (noteFolderMade);
// - its name is one of the run's own temporary names (the safe-upload pattern), whoever left it;
// - for Roll Back, which removes what the run it undoes added: that run's record says it added the
//   file or made the folder, and a listing taken right before showed it as that run left it
//   (noteListedAsAdded).
// A folder's listing is complete when every line of it was read, nothing cut it short, and it was not
// reached through a link that was not followed: the remote list says so by not marking it unlisted.
//
// Paths are absolute remote paths as the transfers use them ("/www/sub/a.txt"), folders with their
// trailing "/". What the listing showed is fixed when the rule is made, before any connection's
// thread starts; what the run adds later (archived files, folders made) comes from several
// connections at once and is guarded by the mutex.
class WriteRule {
public:
    // A rule that has seen nothing: it refuses every path but the run's temporary names.
    WriteRule() = default;
    // The folders the list shows completely, below the remote base folder it was listed from. A list
    // that is not a successful listing shows no folder completely.
    static WriteRule fromListing(const TFileList& remoteList, const TFolderTable& folders,
                                 const QString& remoteBase);
    WriteRule(WriteRule&& other) noexcept;
    WriteRule& operator=(WriteRule&& other) noexcept;

    // A refusal's message is in the user's language from then on; set before the threads start. The
    // translator must outlive the rule.
    void setTranslator(Translator* value) { translator = value; }

    // A complete listing of the folder (absolute) showed exactly these names.
    void noteCompleteListing(const QString& folder, const QSet<QString>& names);
    // The old version of the file is in the run's archive.
    void noteArchived(const QString& remotePath);
    // The run made the folder (absolute): everything in it is the run's own.
    void noteFolderMade(const QString& folder);
    // The run being undone added the file or made the (empty) folder at this absolute path (a folder
    // without its trailing "/"), and a listing just now showed it unchanged since.
    void noteListedAsAdded(const QString& remotePath);

    bool allows(const QString& remotePath) const;
    // Raises WriteRefused unless allows().
    void check(const QString& remotePath) const;

private:
    static QString folderKey(const QString& folder);

    Translator* translator = nullptr;
    mutable std::mutex mutex;
    // Folder key → the names its complete listing showed. Guarded by mutex: Upload file notes the
    // folder it has just listed again.
    QHash<QString, QSet<QString>> completeFolders;
    // Guarded by mutex.
    QSet<QString> archived;
    // Guarded by mutex.
    QSet<QString> madeFolders;
    // Guarded by mutex.
    QSet<QString> listedAsAdded;
};
