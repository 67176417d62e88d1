#pragma once

#include "platform/mail/MailComposeViewController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>

namespace tavrel {

class AlertView;
class AlertViewDelegate;
class ViewController;

// The memo list's sharing: a memo mailed as an attachment through the mail sheet, the outgoing
// account set up from here, and a memo exported as a WAV, FLAC or Ogg Vorbis file where the
// user chooses. It acts on the memo file it is given; the screen decides which one.
class MemoListSharing : public QObject {
    Q_OBJECT
  public:
    // Sheets are shown over `screen`; `mail` hears how the mail sheet ended, `alerts` the
    // buttons of the alerts shown here (handed back through didDismissWithButtonIndex).
    MemoListSharing(ViewController* screen, MailComposeControllerDelegate* mail,
                    AlertViewDelegate* alerts);

    // Opens the mail sheet with `file` attached, or says why it cannot.
    void mail(const std::string& file);
    // Reports how the mail sheet ended and closes it.
    void finished(MailComposeViewController* controller, MailComposeResult result);
    void openMailAccount();
    // Asks where, then converts `file` there on the main thread, showing progress.
    void exportMemo(const std::string& file);
    // Handles a button of an alert shown here; false for anyone else's alert.
    bool didDismissWithButtonIndex(AlertView* alertView, int buttonIndex);

  private:
    ViewController* screen_;
    MailComposeControllerDelegate* mail_;
    AlertViewDelegate* alerts_;
    QPointer<AlertView> noMailNotice_; // offers the e-mail account form
};

} // namespace tavrel
