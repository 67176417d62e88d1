#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tavrel {

// The outgoing mail account as a small modal form: server, port, security, user name, sender
// address and the password command. A password typed here goes to the desktop keyring only.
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

    QPointer<QLineEdit> server_;
    QPointer<QSpinBox> port_;
    QPointer<QComboBox> security_;
    QPointer<QLineEdit> user_;
    QPointer<QLineEdit> sender_;
    QPointer<QLineEdit> caFile_;
    QPointer<QLineEdit> password_;
    QPointer<QLineEdit> passwordCommand_;
    QPointer<QLabel> status_;
};

} // namespace tavrel
