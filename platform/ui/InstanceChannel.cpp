#include "InstanceChannel.h"

#include "platform/log/PlatformLog.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace tavrel {

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), name_(name) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::sendToRunningInstance(const QString& message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool InstanceChannel::listen(std::function<void(const QString&)> receiver) {
    server_ = new QLocalServer(this);
    // Only this user may talk to the running instance.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A stale socket from a crashed run: nobody answered it, so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            platformLog("Could not listen for other launches: %s",
                        server_->errorString().toUtf8().constData());
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this, receiver] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [socket, receiver] {
                // One message a line; an empty one is a launch without a URL.
                while (socket->canReadLine())
                    receiver(QString::fromUtf8(socket->readLine()).trimmed());
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void InstanceChannel::stopListening() {
    if (server_ != nullptr)
        server_->close();
}

} // namespace tavrel
