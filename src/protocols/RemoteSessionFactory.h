#pragma once

#include "remote/RemoteSession.h"

// The factory the program, kestrune-sync and the tests hand to the engine: it makes the session the
// settings ask for. What it keeps for the run (what the connections learnt about encryption, so that
// a host reached with TLS stays on TLS with the same certificate) is shared by every session it makes
// and lives as long as the factory or any copy of it.
RemoteSessionFactory remoteSessionFactory();
