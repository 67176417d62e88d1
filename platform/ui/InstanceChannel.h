#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace tavrel {

// Keeps one running app per user and data folder: a later launch hands its message (its URL,
// or an empty one when it has none) to the running app and exits.
class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Sends `message` to a running instance; true once it has answered that it took it, false
    // when none answers within `timeoutMs` (none runs, or it is stopped or hung).
    bool sendToRunningInstance(const QString& message, int timeoutMs = 1000);
    // What the running instance answers to each message it took.
    static constexpr const char* kAcknowledgement = "taken";

    // Becomes the running instance, taking over a socket left by one that has died (only call
    // it while holding the data folder's lock); each message from a later launch reaches
    // `receiver`.
    bool listen(std::function<void(const QString&)> receiver);
    // Takes no more messages: the app is quitting, and a later launch must wait for it rather
    // than hand its message to it.
    void stopListening();

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace tavrel
