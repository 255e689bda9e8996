/*
 * Maps site names to settings files, checks names for new sites, reads a site over the run's
 * defaults with folders of its own, and refuses any write that would give two sites one backup
 * folder. Nothing is cached: names() lists the sites folder on each call, and contains,
 * checkOwnBackupFolder, backupFolderOf and the checks before every write all go through it.
 * Refusals raise SiteError through refuse, so each carries the English format and its arguments as
 * well as the formatted text.
 */
#include "engine/Sites.h"

#include "engine/InitApplication.h"
#include "settings/SettingsFile.h"
#include "settings/TextHelpers.h"
#include "translation/MessageFormat.h"
#include "util/Errors.h"
#include "util/SingleName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

// fileOf appends this suffix to a site's name, and names() strips it from each file name it lists.
const QString kSiteSuffix = QStringLiteral(".txt");
// The first argument is the name asked for, the second the sites joined with ", ".
const QString kNoSuchSite = QStringLiteral("There is no site \"%s\"; the sites are: %s");

QVariantList variants(const QStringList& arguments) {
    QVariantList values;
    for (const QString& argument : arguments)
        values.append(argument);
    return values;
}

// The error holds the unformatted format and arguments next to the formatted message.
[[noreturn]] void refuse(const QString& format, const QStringList& arguments) {
    throw SiteError(formatMessage(format, variants(arguments)), format, arguments);
}

// Other_Control covers characters such as tab and newline; Other_Format covers invisible ones such
// as zero-width and direction marks.
bool hasControlCharacter(const QString& name) {
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

// Two spellings of one folder (a trailing "/", "..", a link) name the same backups.
QString resolvedFolder(const QString& folder) {
    // canonicalFilePath is empty for a path that does not exist, so a folder not made yet falls
    // back to its cleaned absolute path; links are then not resolved.
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

SettingsFileKind kindOf(const QString& name) {
    return name == kDefaultSite ? SettingsFileKind::program : SettingsFileKind::site;
}

// Why a name cannot be a new site's, as an English format and its arguments; nothing when it can.
std::optional<std::pair<QString, QStringList>> nameProblem(const QString& name) {
    // The first failing check gives the message: a blank name reports a missing name, and a name
    // of 65 units reports its length even when it also holds a "/".
    if (name.trimmed().isEmpty())
        return std::pair{QStringLiteral("A site needs a name"), QStringList()};
    if (name.size() > kMaxSiteNameLength)
        return std::pair{QStringLiteral("A site's name has at most %s characters"),
                         QStringList{QString::number(kMaxSiteNameLength)}};
    // Comparing with trimmed() catches a space at either end.
    if (!isSingleName(name) || name.contains(u'\\') || name.startsWith(u'.') || hasControlCharacter(name) ||
        name.trimmed() != name)
        return std::pair{
            QStringLiteral("A site's name cannot hold \"/\", \"\\\" or control characters, nor start "
                           "with \".\" or a space"),
            QStringList()};
    // "default" and "DEFAULT" are refused as well as "Default".
    if (name.compare(kDefaultSite, Qt::CaseInsensitive) == 0)
        return std::pair{QStringLiteral("The name \"Default\" is taken by the settings file of the program"),
                         QStringList()};
    return std::nullopt;
}

} // namespace

QString siteNameProblem(const QString& name) {
    const auto problem = nameProblem(name);
    return problem ? formatMessage(problem->first, variants(problem->second)) : QString();
}

QString SiteStore::sitesFolder() const {
    return QFileInfo(paths.settingsFile).absolutePath() + QStringLiteral("/sites/");
}

QString SiteStore::fileOf(const QString& name) const {
    return name == kDefaultSite ? paths.settingsFile : sitesFolder() + name + kSiteSuffix;
}

QStringList SiteStore::names() const {
    QStringList sites;
    // Only regular files ending in ".txt" are read.
    const QFileInfoList files = QDir(sitesFolder()).entryInfoList({u'*' + kSiteSuffix}, QDir::Files);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName().chopped(kSiteSuffix.size());
        // A file sites/Default.txt gives the name "Default", which fails the check, so Default is
        // never listed twice.
        if (siteNameProblem(name).isEmpty())
            sites.append(name);
    }
    // Default is prepended after the sort, so it is always first.
    std::sort(sites.begin(), sites.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    sites.prepend(kDefaultSite);
    return sites;
}

bool SiteStore::contains(const QString& name) const {
    // Letter case counts here, unlike in checkNewName.
    return names().contains(name);
}

SiteFolders SiteStore::defaultFoldersOf(const QString& name) const {
    // For a temp folder "/tmp/w/", cleanPath drops the trailing "/", giving "/tmp/w-sites/Blog/":
    // beside the temp folder, not inside it.
    return {paths.defaultBackupFolder + QStringLiteral("sites/") + name + u'/',
            QDir::cleanPath(paths.defaultTempFolder) + QStringLiteral("-sites/") + name + u'/'};
}

// A site that names no folders gets its own; the folders above them are made, as a run makes only
// the last one.
void SiteStore::readSite(const QString& name, AppSettings& settings, QStringList* notes) const {
    // Defaults first, then the site's own folders, then whatever its file names overrides both.
    setDefaultSettings(settings, paths);
    if (name != kDefaultSite) {
        const SiteFolders folders = defaultFoldersOf(name);
        settings.lFldBck = folders.backup;
        settings.lFldTemp = folders.temp;
    }
    loadSettings(settings, fileOf(name), notes, kindOf(name));
    // For "/b/sites/Blog/" the cleaned path is "/b/sites/Blog", and its path() "/b/sites" is what
    // gets made.
    if (name != kDefaultSite)
        for (const QString& folder : {settings.lFldBck, settings.lFldTemp})
            if (!folder.isEmpty())
                QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path());
}

void SiteStore::load(const QString& name, AppSettings& settings, QStringList* notes) const {
    if (!contains(name))
        refuse(kNoSuchSite, {name, names().join(QStringLiteral(", "))});
    // Read into a fresh object, so a refused or failing load leaves the caller's settings
    // unchanged.
    AppSettings loaded;
    readSite(name, loaded, notes);
    checkOwnBackupFolder(name, loaded, QString());
    loaded.lLanguage = settings.lLanguage;
    settings = loaded;
}

// Roll Back restores the newest archive of the backup folder: a folder two sites share would put
// one site's files onto the other's server.
void SiteStore::checkOwnBackupFolder(const QString& name, const AppSettings& settings,
                                     const QString& ignored) const {
    // A site without a backup folder is compared with no one.
    if (settings.lFldBck.isEmpty())
        return;
    const QString own = resolvedFolder(settings.lFldBck);
    // ignored lets rename skip the site's old file, which names the same folder.
    for (const QString& other : names()) {
        if (other == name || other == ignored)
            continue;
        AppSettings theirs;
        readSite(other, theirs, nullptr);
        // Both sides are resolved, so "/b/x/" and "/b/y/../x" count as one folder.
        if (!theirs.lFldBck.isEmpty() && resolvedFolder(theirs.lFldBck) == own)
            refuse(QStringLiteral(
                       "The sites \"%s\" and \"%s\" would share the backup folder %s; each site needs "
                       "a backup folder of its own"),
                   {name, other, settings.lFldBck});
    }
}

void SiteStore::write(const QString& name, const AppSettings& settings, const QString& ignored) const {
    checkOwnBackupFolder(name, settings, ignored);
    // An installed run's settings folder, and the sites' folder, are made at the first save.
    QDir().mkpath(QFileInfo(fileOf(name)).absolutePath());
    saveSettings(settings, fileOf(name), kindOf(name));
}

void SiteStore::save(const QString& name, const AppSettings& settings) const {
    if (name != kDefaultSite && !contains(name))
        refuse(kNoSuchSite, {name, names().join(QStringLiteral(", "))});
    write(name, settings, QString());
}

void SiteStore::saveProgramLanguage(const QString& language) const {
    AppSettings settings;
    readSite(kDefaultSite, settings, nullptr);
    // The write is skipped only when the language is unchanged and the file exists, so a missing
    // file is still created.
    if (settings.lLanguage == language && QFileInfo::exists(paths.settingsFile))
        return;
    settings.lLanguage = language;
    QDir().mkpath(QFileInfo(paths.settingsFile).absolutePath());
    saveSettings(settings, paths.settingsFile, SettingsFileKind::program);
}

void SiteStore::checkNewName(const QString& name) const {
    if (const auto problem = nameProblem(name))
        refuse(problem->first, problem->second);
    // "blog" is refused when "Blog" exists.
    for (const QString& existing : names())
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("There is a site \"%s\" already"), {existing});
}

AppSettings SiteStore::add(const QString& name, AppSettings settings) const {
    checkNewName(name);
    const SiteFolders folders = defaultFoldersOf(name);
    settings.lFldBck = folders.backup;
    settings.lFldTemp = folders.temp;
    // Only the folders above the new site's folders are made.
    for (const QString& folder : {folders.backup, folders.temp})
        QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path());
    write(name, settings, QString());
    return settings;
}

void SiteStore::duplicate(const QString& from, const QString& to) const {
    AppSettings settings;
    // load refuses a source that is missing or shares its backup folder; add then gives the copy
    // folders of its own.
    load(from, settings);
    add(to, settings);
}

void SiteStore::rename(const QString& from, const QString& to) const {
    if (from == kDefaultSite)
        refuse(QStringLiteral("The site \"%s\" cannot be renamed"), {from});
    if (!contains(from))
        refuse(kNoSuchSite, {from, names().join(QStringLiteral(", "))});
    checkNewName(to);
    AppSettings settings;
    // readSite fills in the default folders of the old name, and writing them under the new name
    // keeps the backups where they were.
    readSite(from, settings, nullptr);
    // The new file is written before the old one is removed; when the removal fails, both files
    // stay and FileError is raised.
    write(to, settings, from);
    if (!QFile::remove(fileOf(from)))
        throw FileError(QStringLiteral("Cannot remove %1").arg(fileOf(from)));
}

QString SiteStore::backupFolderOf(const QString& name) const {
    if (!contains(name))
        refuse(kNoSuchSite, {name, names().join(QStringLiteral(", "))});
    AppSettings settings;
    // No sharing check here: the folder is returned even when another site uses it.
    readSite(name, settings, nullptr);
    return settings.lFldBck;
}

QString SiteStore::remove(const QString& name) const {
    if (name == kDefaultSite)
        refuse(QStringLiteral("The site \"%s\" cannot be removed"), {name});
    // A site that shares its backup folder with another can still be removed: that is one way out.
    const QString backups = backupFolderOf(name);
    if (!QFile::remove(fileOf(name)))
        throw FileError(QStringLiteral("Cannot remove %1").arg(fileOf(name)));
    return backups;
}
