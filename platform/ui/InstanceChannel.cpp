#include "InstanceChannel.h"

#include "platform/log/PlatformLog.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

namespace tavrel {

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), name_(name) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::sendToRunningInstance(const QString& message, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return std::max<int>(1, timeoutMs - int(waited.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(message.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(left()))
        return false;
    // Delivered only when the running app says so: a stopped or hung one still accepts the
    // connection (the system does that for it) but never answers.
    while (!socket.canReadLine()) {
        if (waited.elapsed() >= timeoutMs || !socket.waitForReadyRead(left()))
            return false;
    }
    const bool taken = socket.readLine().trimmed() == kAcknowledgement;
    socket.disconnectFromServer();
    return taken;
}

bool InstanceChannel::listen(std::function<void(const QString&)> receiver) {
    server_ = new QLocalServer(this);
    // Only this user may talk to the running instance.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A stale socket from a crashed run: nobody answered it, so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            platformLogAt(tavrel::LogLevel::Warning, "Could not listen for other launches: %s",
                          server_->errorString().toUtf8().constData());
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this, receiver] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [socket, receiver] {
                // One message a line; an empty one is a launch without a URL.
                while (socket->canReadLine()) {
                    receiver(QString::fromUtf8(socket->readLine()).trimmed());
                    socket->write(QByteArray(kAcknowledgement) + '\n');
                    socket->flush();
                }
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
