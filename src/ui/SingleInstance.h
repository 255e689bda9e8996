#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

// One window per user: the first start listens on a local socket of the user's own; a later start
// finds it there, asks the first one to come to the front, and ends without a window of its own.
// Everything here runs on the window thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's name: a path in the user's runtime folder, else a name with the user's id.
    explicit SingleInstance(QString socketName = defaultSocketName(), QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when an instance of the user's answered and was asked to come to the front: this start
    // should end. Waits at most timeoutMs for it.
    bool activateRunningInstance(int timeoutMs = 2000);
    // Listens for later starts. A socket left by an instance that crashed is taken over, since a
    // connection to it was refused just before. False when the socket cannot be made.
    bool listen();
    const QString& socketName() const { return name; }

    static QString defaultSocketName();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void takeConnection();

    QString name;
    QLocalServer* server = nullptr;
};

// Shows the window in front of the others, restored if it was minimized, with the focus.
void bringWindowToFront(QWidget* window);
