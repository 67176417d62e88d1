#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace tavrel {

// Keeps one running app per user: a second launch hands its URL to the first and exits.
class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Sends `message` to a running instance; false when none answers.
    bool sendToRunningInstance(const QString& message, int timeoutMs = 1000);

    // Becomes the running instance; each message from a later launch reaches `receiver`.
    bool listen(std::function<void(const QString&)> receiver);

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace tavrel
