#pragma once

#include "engine/ActivityLog.h"
#include "engine/FileList.h"
#include "engine/FolderTable.h"
#include "ftp/FtpSession.h"
#include "settings/AppSettings.h"
#include "translation/Translator.h"
#include "util/UserInterface.h"

#include <QList>
#include <memory>

// The state the program keeps for its whole run. The application owns one and passes it down;
// tests build their own. Nothing in the core keeps mutable global state.
struct AppState {
    explicit AppState(UserInterface& userInterface) : ui(userInterface) {
        translator.setLogSink([this](const QString& line) { ActivityLog.addLog(line); });
    }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    UserInterface& ui;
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
    // The one connection to the server; every connection check replaces it. It exists from the
    // start, unconnected.
    std::unique_ptr<TFTPNonThrd> FTPSession = std::make_unique<TFTPNonThrd>(translator, ui);
    // True while a connection check works on the session and the lists: no other command may start.
    bool connectionCheckRunning = false;
};
