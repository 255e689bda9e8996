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
