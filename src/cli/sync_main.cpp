// kestrune-sync: the engine of Kestrune for scripts. It reads the same params.txt and does one of
// status, remote, upload FILE, upload-all or rollback, with no window.

#include "util/ConsoleUserInterface.h"
#include "cli/Interrupt.h"
#include "cli/SyncCommands.h"
#include "settings/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    exitWhenInterrupted();
    // The same names as the program's, so that a protected password is read with the same key.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QString error;
    const auto request = parseSyncArguments(QCoreApplication::arguments().mid(1), &error);
    if (!request) {
        printError(error);
        printError(syncUsage());
        return kSyncFailed;
    }
    const QString programFolder =
        ensureTrailingChar(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()), u'/');
    return runSync(*request, programFolder);
}
