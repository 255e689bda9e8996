#include "ui/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
// A caller that says nothing, or something else, gets no more of the window's time than this.
constexpr int kRequestLimitMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), name(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/kestrune.socket");
    // Qt puts a bare name in the shared temp folder: the user's id keeps users apart there.
    return QStringLiteral("kestrune-") + QString::number(getuid());
}

bool SingleInstance::activateRunningInstance(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server = new QLocalServer(this);
    // Only the user's own programs may ask for the window.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    if (server->listen(name))
        return true;
    // Nobody answered on the socket a moment ago: it is what a crashed instance left behind.
    if (server->serverError() == QAbstractSocket::AddressInUseError && QLocalServer::removeServer(name))
        return server->listen(name);
    return false;
}

void SingleInstance::takeConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kRequestLimitMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The request is one short line: more than that is not one of ours.
            if (socket->bytesAvailable() > kActivate.size()) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < kActivate.size())
                return;
            const bool asked = socket->read(kActivate.size()) == kActivate;
            socket->disconnectFromServer();
            if (asked)
                emit activationRequested();
        });
    }
}

void bringWindowToFront(QWidget* window) {
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
