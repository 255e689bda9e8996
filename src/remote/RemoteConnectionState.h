#pragma once

// How far the last connection attempt of a session to the server got. The order is the one the settings
// dialog and the connection check compare against.
enum TFTPConnectionState {
    FCUnnknown,
    FCConnecting,
    FCParamsError,
    FCConnectionFailed,
    FCConnected,
    FCUserLogged,
    FCInitDirExists,
    FCInitDirNOTExists,
    FCOK,
};
