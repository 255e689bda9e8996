#pragma once

#include "remote/EchoRequest.h"

#include <QString>

inline constexpr int kIcmpReplyTimeoutMs = 5000;

// Sends one IPv4 echo request and waits for the reply: over an unprivileged ping socket where the
// system allows one, else over a raw socket. False when the host name cannot be resolved, when
// neither socket can be opened, or when no reply comes within the timeout.
bool sendIcmpEcho(const QString& host, int timeoutMs = kIcmpReplyTimeoutMs);
