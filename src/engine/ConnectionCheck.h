#pragma once

#include "settings/AppSettings.h"

#include <QString>

struct AppState;
class RemoteSession;

// Replaces the FTP session with a new one for the settings, connects it with the progress dialog
// shown, then loads the remote list (when connected) and the local list. True when the server can
// be used: connected in the remote folder, or logged in while that folder is missing. While a check
// runs (its progress dialog lets events through), another one does nothing and returns false.
bool runConnectionCheck(AppState& state, TFTPConnectionParams settings);

// The completion step of the check: the remote list (or an empty one and, for a failed connection,
// the error box), the local list, and the progress dialog closed.
void MOnTerminate(AppState& state, RemoteSession& session);

// Shows the folder about to be listed; true once the user has asked to stop (Abort or Cancel).
bool reportListingProgress(AppState& state, const QString& folder);

// What a check that got into the remote folder found, in the user's language, one fact a line: the
// server and what it said of itself in its greeting, the encryption in use, and what the remote
// folder holds. Read after the check, while no operation works on the session.
QString connectionCheckSummary(AppState& state);

// Makes the session's remote folder, which the check found missing, on the logged-in session: from the
// top (or, for a relative folder, from the login folder) each level is looked up in a listing of its
// parent, entered when it is there and made (MKD) only when the complete listing shows it absent, so
// that nothing of that name is ever replaced. Logs "FTP MakeDir <folder>" for each folder made.
// Raises KestruneError when a level cannot be listed completely, is not a folder, or cannot be made.
void createRemoteFolder(AppState& state);
