// kestrune-sync: the engine of Kestrune for scripts. It reads the same params.txt and does one of
// status, remote, upload FILE, upload-all or rollback, with no window.

#include "cli/Interrupt.h"
#include "cli/SyncCommands.h"
#include "settings/AppPaths.h"
#include "util/ConsoleUserInterface.h"
#include "util/Version.h"
#include "settings/TextHelpers.h"
#include "util/NonDumpable.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    makeProcessNonDumpable();
    QCoreApplication app(argc, argv);
    exitWhenInterrupted();
    // The same names as the program's, so that a protected password is read with the same key.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        printLine(syncHelp());
        return kSyncSucceeded;
    }
    if (arguments.contains(u"--version") || arguments.contains(u"-v")) {
        printLine(QStringLiteral("kestrune-sync ") + getVersionText());
        return kSyncSucceeded;
    }
    QString error;
    const auto request = parseSyncArguments(arguments, &error);
    if (!request) {
        printError(error);
        printError(syncUsage());
        return kSyncFailed;
    }
    return runSync(*request, detectAppPaths());
}
