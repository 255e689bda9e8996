#pragma once

#include "settings/AppPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Exit statuses of kestrune-sync.
enum SyncExitCode : int {
    kSyncSucceeded = 0,
    kSyncFailed = 1,
    kSyncNotConnected = 2,
};

// What kestrune-sync was asked to do.
struct SyncRequest {
    // status, remote, upload, upload-all, remove, rollback, trust or sites.
    QString command;
    // The local entry of "upload", by its path relative to the local folder.
    QString file;
    // The remote entries of "remove", by their paths relative to the remote folder.
    QStringList remotePaths;
    // status --with-remote-only: the entries only on the server follow the local ones.
    bool withRemoteOnly = false;
    // upload-all --delete: the run also removes what is only on the server.
    bool deleteRemote = false;
    // The settings file given with --config; empty when none was given.
    QString configFile;
    // The site given with --site; empty for the site "Default", the settings file itself.
    QString site;
    // --fingerprint: the one certificate or SSH host key to trust for this run (and from now on), as
    // the 32 bytes of its SHA-256 digest, whichever form it was given in.
    std::optional<QByteArray> fingerprint;
    // --connections: how many connections to the server this run may use at once, over the
    // settings file's number.
    std::optional<int> connections;
};

// Reads the arguments that follow the program's name; nothing, with the reason, when they do not
// form a request.
std::optional<SyncRequest> parseSyncArguments(const QStringList& arguments, QString* error);

// How to call the program, for standard error.
QString syncUsage();

// The answer to --help: how to call it, its commands and its options.
QString syncHelp();

// The settings file a run reads, which is also the site "Default" beside which the other sites are:
// the one given with --config, else params.txt in the working folder (where scripts keep it), else
// the user's own.
QString syncSettingsFile(const SyncRequest& request);

// Loads the settings, connects as the connection check does and runs the command, printing every
// activity-log line as it is logged. Returns the exit status.
// The paths give the defaults of the working folders.
int runSync(const SyncRequest& request, const AppPaths& paths);
