#pragma once

#include <QHostAddress>
#include <sys/socket.h>

// The system's form of an address and port, for the connections the client opens itself (so that
// their waits can watch the cancel flag); an IPv6 scope given by name is turned into its index.
// Returns the length of the address written to peer.
socklen_t toSocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& peer);
