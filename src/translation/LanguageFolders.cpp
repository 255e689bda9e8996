/*
 * Builds the paths of language files and help pages from the names THashDB gives, placed in the
 * own or the shipped folder, and picks a first language from a locale name.
 */
#include "translation/LanguageFolders.h"

#include "translation/THashDB.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The name of the file THashDB gives for the code, placed in a folder instead of "trans/".
QString inFolder(const QString& folder, const QString& relativeName) {
    // An empty name from THashDB stays empty instead of becoming the bare folder path.
    if (relativeName.isEmpty())
        return QString();
    // Only the last path component of the name is kept and appended to the folder, which ends with
    // "/".
    return folder + QFileInfo(relativeName).fileName();
}

} // namespace

QString LanguageFolders::languageFile(const QString& code) const {
    return inFolder(own, THashDB::getLangFileName(code));
}

QString LanguageFolders::shippedLanguageFile(const QString& code) const {
    if (shipped.isEmpty())
        return QString();
    return inFolder(shipped, THashDB::getLangFileName(code));
}

QString LanguageFolders::helpFile(const QString& code) const {
    return inFolder(shippedFolder(), THashDB::getHelpFileName(code));
}

QString languageOfLocale(const QString& localeName, const LanguageFolders& folders) {
    // "sk_SK.UTF-8" captures "sk" and gives "SK"; "C" (one letter) and "POSIX" (no separator after
    // three letters) do not match and give English.
    static const QRegularExpression languagePart(QStringLiteral("^([A-Za-z]{2,3})([_.@-]|$)"));
    const QString english = QStringLiteral("EN");
    const QRegularExpressionMatch match = languagePart.match(localeName);
    if (!match.hasMatch())
        return english;
    const QString code = match.captured(1).toUpper();
    const QString shippedFile = inFolder(folders.shippedFolder(), THashDB::getLangFileName(code));
    // The code is used only when its file exists as a regular file in the shipped folder; an empty
    // file name also gives English.
    return !shippedFile.isEmpty() && QFileInfo(shippedFile).isFile() ? code : english;
}
