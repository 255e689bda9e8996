/*
 * Works out where a run's files live. detectAppPaths asks isPortableFolder about the working
 * folder and then builds either portablePaths, whose settings and language paths are bare names
 * taken from the working folder, or installedPaths, built from the user's standard writable
 * locations plus a language folder shipped with the program.
 */
#include "settings/AppPaths.h"

#include "settings/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("kestrune");

// For example, a config location of "/home/u/.config" and "params.txt" give
// "/home/u/.config/kestrune/params.txt".
QString userFolder(QStandardPaths::StandardLocation location, const QString& below) {
    return QStandardPaths::writableLocation(location) + u'/' + kFolderName + u'/' + below;
}

// Installed under <prefix>/bin, the shipped files are in <prefix>/share/kestrune; a program run
// from its build folder has them in "trans/" beside it.
QString shippedFolderFor(const QString& programFolder) {
    // programFolder ends with "/", so "/usr/bin/" gives "/usr/bin/../share/kestrune", cleaned to
    // "/usr/share/kestrune". cleanPath drops the trailing slash, which is why it is added back on
    // return.
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("../share/") + kFolderName);
    if (QFileInfo(installed).isDir())
        return installed + u'/';
    return programFolder + QStringLiteral("trans/");
}

} // namespace

AppPaths portablePaths(const QString& programFolder) {
    AppPaths paths;
    paths.kind = RunKind::portable;
    // A relative name, so it is found in whatever the working folder is when it is opened.
    paths.settingsFile = QStringLiteral("params.txt");
    paths.defaultTempFolder = programFolder + QStringLiteral("temp/");
    paths.defaultBackupFolder = programFolder + QStringLiteral("Bck/");
    // A relative language folder and no shipped folder behind it.
    paths.languages = LanguageFolders{QStringLiteral("trans/"), QString()};
    return paths;
}

AppPaths installedPaths(const QString& programFolder) {
    AppPaths paths;
    paths.kind = RunKind::installed;
    paths.settingsFile = userFolder(QStandardPaths::GenericConfigLocation, QStringLiteral("params.txt"));
    paths.defaultTempFolder = userFolder(QStandardPaths::GenericCacheLocation, QStringLiteral("temp/"));
    paths.defaultBackupFolder = userFolder(QStandardPaths::GenericDataLocation, QStringLiteral("Bck/"));
    paths.languages = LanguageFolders{userFolder(QStandardPaths::GenericDataLocation, QStringLiteral("trans/")),
                                      shippedFolderFor(programFolder)};
    return paths;
}

bool isPortableFolder(const QString& folder) {
    const QDir dir(folder);
    // A params.txt is enough on its own; a "trans" folder counts only when it can also be written
    // to.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("params.txt"))))
        return true;
    const QFileInfo trans(dir.filePath(QStringLiteral("trans")));
    return trans.isDir() && trans.isWritable();
}

AppPaths detectAppPaths() {
    const QString folder = programFolder();
    // The working folder decides the kind of run, while both kinds build their folders from the
    // executable's folder.
    return isPortableFolder(QDir::currentPath()) ? portablePaths(folder) : installedPaths(folder);
}

QString programFolder() {
    // Native separators are turned into "/" first, so that the trailing-character check and later
    // joins all use one separator.
    return ensureTrailingChar(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()), u'/');
}

QString perUserConfigFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Empty when Qt finds no writable location, and windowLayoutFile passes that emptiness on.
    return folder.isEmpty() ? QString() : folder + u'/';
}

QString windowLayoutFile() {
    const QString folder = perUserConfigFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("window-layout.ini");
}
