#pragma once

#include <QString>
#include <functional>

// How a session asks whether a host it could not reach answers at all (true: it does). The
// connection check tells "no route" from "nobody listening on the port" by it.
using EchoRequest = std::function<bool(const QString& host)>;
