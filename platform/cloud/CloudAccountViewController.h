#pragma once

#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Where the memos are backed up, as a small modal form: a folder (picked or typed) or the
// address of a WebDAV server with its user name, password and certificates. A password typed
// here goes to the desktop keyring only. "Test" lists the container as the form describes it
// (off the main thread) and says what it found or why it failed.
class CloudAccountViewController : public ViewController {
    Q_OBJECT
  public:
    explicit CloudAccountViewController(QWidget* parent = nullptr);
    ~CloudAccountViewController() override;

    void loadView() override;
    // Called after the form closes, saved or not.
    std::function<void()> onDone;
    // Whether a test is under way (its answer comes back to the main thread).
    bool isTesting() const { return testing_; }

  public slots:
    void save();
    void cancel();
    void test();
    void chooseFolder();

  private:
    void close();
    void showStatus(const QString& text, bool failure);

    QPointer<QLineEdit> where_;
    QPointer<QLineEdit> user_;
    QPointer<QLineEdit> password_;
    QPointer<QLineEdit> passwordCommand_;
    QPointer<QLineEdit> caFile_;
    QPointer<QPushButton> test_;
    QPointer<QLabel> status_;
    bool testing_ = false;
    BackgroundWork work_; // last: its end stops and joins a test before the rest goes
};

} // namespace tavrel
