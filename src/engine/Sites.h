#pragma once

#include "settings/AppPaths.h"
#include "settings/AppSettings.h"

#include <QString>
#include <QStringList>

// The site that today's settings file is: the portable params.txt, or the user's own.
inline const QString kDefaultSite = QStringLiteral("Default");

// The longest site name, in UTF-16 units: "<name>.txt" stays far below any file system's limit.
inline constexpr int kMaxSiteNameLength = 64;

// Why the name cannot be a new site's name, as an English sentence; empty when it can. A name
// becomes a file name, so it may hold no separator, no control character, and may neither start
// with a dot nor be longer than kMaxSiteNameLength; "Default" in any letter case is taken.
QString siteNameProblem(const QString& name);

// The backup and temp folders a site gets when its file names none, and that a site made or
// duplicated is given: one folder per site below the default backup folder, and one per site in a
// folder beside the default temp folder (a run empties its whole temp folder, so another site's temp
// folder must never lie inside it).
struct SiteFolders {
    QString backup;
    QString temp;
};

// The sites of one settings file: "Default" is that file, untouched unless it is saved; every other
// site is the file "sites/<name>.txt" beside it, in the same format, without the program's language.
// The store keeps nothing but the paths: each call reads the files as they are.
class SiteStore {
public:
    explicit SiteStore(const AppPaths& paths) : paths(paths) {}

    QString sitesFolder() const;
    QString fileOf(const QString& name) const;
    // "Default" first, then the other sites by name (letter case ignored). A file in the folder whose
    // name could not be a site's is not a site.
    QStringList names() const;
    bool contains(const QString& name) const;
    SiteFolders defaultFoldersOf(const QString& name) const;

    // Reads the site over the defaults of the run. The language is the program's: settings keeps the
    // one it had. Raises SiteError for a site that does not exist or that names the backup folder of
    // another site, FileError when the file cannot be read. Notes as loadSettings gives them.
    void load(const QString& name, AppSettings& settings, QStringList* notes = nullptr) const;
    // Writes the site's file: Default's with the language, any other without it. Raises SiteError,
    // writing nothing, when another site keeps its backups in the same folder.
    void save(const QString& name, const AppSettings& settings) const;
    // Writes the language into the Default file, the one place the program keeps it.
    void saveProgramLanguage(const QString& language) const;

    // A new site with the settings given, except for backup and temp folders of its own. Returns
    // what was written. Raises SiteError for a name that cannot be a new site's or is taken.
    AppSettings add(const QString& name, AppSettings settings) const;
    // A new site with the settings of another one and backup and temp folders of its own.
    void duplicate(const QString& from, const QString& to) const;
    // The site under a new name, keeping its backup and temp folders (written into its file, so that
    // a file that named none still finds its backups).
    void rename(const QString& from, const QString& to) const;
    // The backup folder the site uses, whether or not it shares it with another site.
    QString backupFolderOf(const QString& name) const;
    // Deletes the site's file, never its backups; returns the backup folder it used. Default cannot
    // be removed.
    QString remove(const QString& name) const;

private:
    void readSite(const QString& name, AppSettings& settings, QStringList* notes) const;
    void checkNewName(const QString& name) const;
    void checkOwnBackupFolder(const QString& name, const AppSettings& settings, const QString& ignored) const;
    void write(const QString& name, const AppSettings& settings, const QString& ignored) const;

    AppPaths paths;
};
