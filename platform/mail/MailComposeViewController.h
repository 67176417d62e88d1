#pragma once

#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavrel {

class MailComposeViewController;
struct MailMessage;

// How the mail sheet ended.
enum class MailComposeResult : int { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// Told once when the sheet is done (mailComposeController:didFinishWithResult:error:); the
// delegate dismisses the sheet.
class MailComposeControllerDelegate {
  public:
    virtual ~MailComposeControllerDelegate() = default;
    virtual void didFinishWithResult(MailComposeViewController* controller,
                                     MailComposeResult result, const QString& error) = 0;
};

// The mail sheet: To, Cc, Subject, a plain-text body and one attached file, with Cancel, Save
// (a draft .eml in Drafts) and Send (SMTP with the account in the settings, off the main
// thread), or "Open in mail app" for the desktop's mail client. A failed send keeps the sheet
// open with the server's reason; closing it then reports Failed.
class MailComposeViewController : public ViewController {
    Q_OBJECT
  public:
    explicit MailComposeViewController(QWidget* parent = nullptr);
    ~MailComposeViewController() override;

    // An SMTP account is set up, or the desktop has a mail client to hand the mail to.
    static bool canSendMail();
    // The desktop's mail client can take a mail (xdg-email and a mailto: handler).
    static bool hasMailApp();
    // Where Save puts drafts: the data folder's Drafts, beside Documents.
    static QString draftsFolder();

    void setMailComposeDelegate(MailComposeControllerDelegate* delegate) { delegate_ = delegate; }
    MailComposeControllerDelegate* mailComposeDelegate() const { return delegate_; }
    void setSubject(const QString& subject);
    void setMessageBody(const QString& body, bool isHTML);
    // Attaches the file at `path`; it is read only when the mail is sent or saved.
    void addAttachmentFile(const QString& path, const QString& mimeType, const QString& fileName);
    // 0: the bar of the app's other screens; 1: black.
    void setBarStyle(int style);

    QString attachmentPath() const { return attachmentPath_; }
    QString attachmentName() const { return attachmentName_; }
    QString attachmentType() const { return attachmentType_; }
    bool isBusy() const { return busy_; }
    // The reason the last send or save failed, as the sheet shows it.
    QString errorText() const { return errorText_; }
    // The draft written by the last Save.
    QString savedDraft() const { return savedDraft_; }

    void loadView() override;

  public slots:
    void cancel();
    void save();
    void send();
    void openInMailApp();
    void showAccountSettings();

  private:
    enum class Job { Save, Send };
    void updateButtons();
    bool buildMessage(MailMessage* message, bool forSending, QString* error);
    void start(Job job);
    void progressed(std::uint64_t sent, std::uint64_t total);
    void jobFinished(Job job, bool ok, const QString& error, const QString& draft);
    void finish(MailComposeResult result, const QString& error);
    void showError(const QString& error);

    MailComposeControllerDelegate* delegate_ = nullptr;
    QString subject_;
    QString body_;
    QString attachmentPath_;
    QString attachmentType_;
    QString attachmentName_;
    int barStyle_ = 0;

    QPointer<QWidget> navigationBar_;
    QPointer<QLineEdit> toField_;
    QPointer<QLineEdit> ccField_;
    QPointer<QLineEdit> subjectField_;
    QPointer<QPlainTextEdit> bodyField_;
    QPointer<QLabel> attachmentLabel_;
    QPointer<QLabel> statusLabel_;
    QPointer<QProgressBar> progressBar_;
    QPointer<QPushButton> cancelButton_;
    QPointer<QPushButton> saveButton_;
    QPointer<QPushButton> sendButton_;
    QPointer<QPushButton> mailAppButton_;

    bool busy_ = false;
    bool finished_ = false;
    QString errorText_;
    QString savedDraft_;
    std::shared_ptr<std::atomic<bool>> stop_;
    BackgroundWork work_; // last: its end stops and joins a send before the rest goes
};

} // namespace tavrel
