#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tavrel {

// The outgoing mail account as a small modal form: server, port, security, user name, sender
// address and the password command. A password typed here goes to the desktop keyring only.
// Saving refuses what sending would: a port outside 1-65535, and no encryption to a server that
// is not on this computer.
class MailAccountViewController : public ViewController {
    Q_OBJECT
  public:
    explicit MailAccountViewController(QWidget* parent = nullptr);

    void loadView() override;
    // Called after the form closes, saved or not.
    std::function<void()> onDone;

  public slots:
    void save();
    void cancel();

  private:
    void close();
    void showStatus(const QString& text);
    // The port typed, or nothing (with `status_` saying why) when it is not one.
    std::optional<int> typedPort();

    QPointer<QLineEdit> server_;
    QPointer<QLineEdit> port_;
    QPointer<QComboBox> security_;
    QPointer<QLineEdit> user_;
    QPointer<QLineEdit> sender_;
    QPointer<QLineEdit> caFile_;
    QPointer<QLineEdit> password_;
    QPointer<QLineEdit> passwordCommand_;
    QPointer<QLabel> status_;
};

} // namespace tavrel
