#pragma once

#include "engine/ActivityLog.h"
#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "engine/Sites.h"
#include "remote/CertificateTrust.h"
#include "remote/HostKeyTrust.h"
#include "remote/RemoteSession.h"
#include "settings/AppPaths.h"
#include "settings/AppSettings.h"
#include "settings/TrustStore.h"
#include "translation/Translator.h"
#include "util/CancelFlag.h"
#include "util/UserInterface.h"

#include <QList>
#include <QLocale>
#include <memory>

struct BackupArchiveTimes;
class ConnectionPool;

// The state the program keeps for its whole run. The application owns one and passes it down;
// tests build their own. Nothing in the core keeps mutable global state.
//
// Threads: an operation runs on one thread (the window's, or a worker's) and its pool's connections
// on threads of their own. While they run, the settings, the folder table and the lists are only
// read: they change on the operation's thread before the connections start or after they have all
// returned. The translator, the activity log and the cancel flag are safe from any thread; the
// session is the operation thread's own.
struct AppState {
    // The factory makes every session of the run (the protocol is the settings' to choose); the
    // program, kestrune-sync and the tests give it, so that the engine never names a protocol.
    AppState(UserInterface& userInterface, RemoteSessionFactory factory)
        : ui(userInterface), sessionFactory(std::move(factory)) {
        translator.setLogSink([this](const QString& line) { ActivityLog.addLog(line); });
        FTPSession = sessionFactory(translator, ui, TFTPConnectionParams());
    }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    UserInterface& ui;
    // Where the settings, the working folders and the language files live; the program sets the
    // paths of its kind of run before start-up, tests set their own.
    AppPaths paths = portablePaths(programFolder());
    // The user's locale, which picks the language of a first start.
    QString systemLocale = QLocale::system().name();
    // The site whose settings these are: kDefaultSite (the settings file of the paths) or one of
    // the sites beside it. Changed only on the window's thread between operations.
    QString site = kDefaultSite;
    AppSettings settings;
    Translator translator;

    // Grows for the whole run and is never cleared, so FldID values stay valid across reloads.
    TFolderTable FolderTable;
    // Each load replaces a whole list. The local verdicts are computed against RemoteFileList as it
    // was at the local load.
    TFileList LocalFileList;
    TFileList RemoteFileList;
    // Indexes into LocalFileList of the entries the local grid shows, in list order.
    QList<qint32> LocalDisplayList;
    TActivityLog ActivityLog;
    // The certificates the user trusted, and the gate that every TLS connection of the run asks
    // about a certificate the system does not trust. It outlives the session below.
    TrustStore trustStore;
    CertificateTrust certificateTrust{trustStore, ui, translator};
    // The same for SSH host keys that known_hosts does not hold: the trust list above, and the
    // question put through the same seam as a certificate's.
    HostKeyUserQuestion hostKeyQuestion{ui, translator};
    HostKeyTrust hostKeyTrust{trustStore, hostKeyQuestion};
    // Makes the sessions of the run; what it keeps for the run (what the connections learnt about
    // encryption: a host reached with TLS stays on TLS, with the same certificate) outlives them.
    RemoteSessionFactory sessionFactory;
    // The one connection to the server; every connection check replaces it. It exists from the
    // start, unconnected.
    std::unique_ptr<RemoteSession> FTPSession;
    // The connections of the operation under way, when it opened more than the session's own; a
    // step nested in it uses them (ConnectionPool).
    ConnectionPool* connectionPool = nullptr;
    // Decides about certificates the system does not trust: the user's trust list and answer, unless
    // a test puts a gate of its own; none refuses them.
    CertificateGate* certificateGate = &certificateTrust;
    HostKeyGate* hostKeyGate = &hostKeyTrust;
    // Where Upload All's archive writer adds up its timings (benches); none when nobody asks.
    BackupArchiveTimes* backupTimes = nullptr;
    // True while a connection check works on the session and the lists: no other command may start.
    bool connectionCheckRunning = false;
    // Set to stop the running operation (Cancel, Ctrl-C, closing the window); cleared when one starts.
    CancelFlag cancel;
};
