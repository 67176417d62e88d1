/*
 * Presents a compose sheet that sends through the configured SMTP account, saves a draft as an
 * .eml file, or hands the message to the desktop mail app through xdg-email. The setters store
 * subject, body and attachment in members, so they work before loadView and are copied into the
 * widgets when it runs. start builds a MailMessage on the main thread and gives it to a
 * BackgroundWork job. Progress comes back through the main RunLoop and the result through the
 * closure the job returns, both guarded by a QPointer. busy_ blocks a second job while one runs,
 * finished_ makes sure the outcome is reported only once, and a shared stop flag lets cancel or
 * destruction halt a send.
 */
#include "MailComposeViewController.h"

#include "MailAccountViewController.h"
#include "MailSettings.h"
#include "platform/mailsend/MailMessage.h"
#include "platform/mailsend/SmtpClient.h"

#include "platform/ui/SheetLook.h"

#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Announcer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdio>

namespace tavrel {

namespace {

// Keeps only the address member of each entry, for the SMTP recipient list.
std::vector<std::string> addressesOf(const std::vector<MailAddress>& list) {
    std::vector<std::string> out;
    for (const MailAddress& address : list)
        out.push_back(address.address);
    return out;
}

// A file name for a draft: the date, then as much of the subject as is safe in a name.
QString draftName(const QString& subject) {
    // Example: the subject "Re: a/b" gives the timestamp, a space and "Re: a_b". A subject that is
    // blank or starts with a dot adds nothing, and only its first 60 characters count.
    QString name = QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss");
    QString cleaned;
    for (QChar c : subject.left(60))
        cleaned += c.isPrint() && c != '/' && c != '\\' ? c : QChar('_');
    cleaned = cleaned.trimmed();
    if (!cleaned.isEmpty() && !cleaned.startsWith('.'))
        name += " " + cleaned;
    return name;
}

} // namespace

// The stop flag is shared so the background job still holds it after the sheet is destroyed.
MailComposeViewController::MailComposeViewController(QWidget* parent)
    : ViewController(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName("MailComposeViewController");
}

MailComposeViewController::~MailComposeViewController() {
    // A send still under way stops at its next progress report.
    stop_->store(true);
}

// Needs both xdg tools and a non-empty default handler for mailto. It runs synchronously: the
// caller can wait up to five seconds for the query, plus one more if the query has to be killed.
bool MailComposeViewController::hasMailApp() {
    if (QStandardPaths::findExecutable("xdg-email").isEmpty())
        return false;
    const QString mime = QStandardPaths::findExecutable("xdg-mime");
    if (mime.isEmpty())
        return false;
    QProcess query;
    query.start(mime, {"query", "default", "x-scheme-handler/mailto"});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

bool MailComposeViewController::canSendMail() {
    return MailSettings::hasAccount() || hasMailApp();
}

QString MailComposeViewController::draftsFolder() {
    return QString::fromStdString(Folders::dataHome()) + "/Drafts";
}

// Before loadView the member is all there is; afterwards the field shows it too, and buildMessage
// reads the field, not the member.
void MailComposeViewController::setSubject(const QString& subject) {
    subject_ = subject;
    if (subjectField_)
        subjectField_->setText(subject);
}

void MailComposeViewController::setMessageBody(const QString& body, bool isHTML) {
    // The sheet writes plain text only; markup is kept as the text it is.
    Q_UNUSED(isHTML);
    body_ = body;
    if (bodyField_)
        bodyField_->setPlainText(body);
}

// There is one attachment, so a later call replaces the earlier one. The size is read at call
// time; loadView calls this again to fill its label.
void MailComposeViewController::addAttachmentFile(const QString& path, const QString& mimeType,
                                                  const QString& fileName) {
    attachmentPath_ = path;
    attachmentType_ = mimeType;
    attachmentName_ = fileName.isEmpty() ? QFileInfo(path).fileName() : fileName;
    if (attachmentLabel_) {
        const QFileInfo info(path);
        attachmentLabel_->setText(
            QString("Attached: %1 (%2)")
                .arg(attachmentName_, QLocale::system().formattedDataSize(info.size())));
    }
}

// Any style other than 0 gives the black bar. loadView calls this so that a style set before
// loading still applies.
void MailComposeViewController::setBarStyle(int style) {
    barStyle_ = style;
    // 0 is the bar of the app's other screens, from the sheet's style sheet.
    if (navigationBar_)
        navigationBar_->setStyleSheet(style == 0 ? QString()
                                                 : "#navigationBar { background-color: black; }");
}

void MailComposeViewController::loadView() {
    const DeviceProfile& device = DeviceProfile::current();
    QVBoxLayout* root = sheetlook::prepareSheet(this, device);

    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("btnCancel");
    sendButton_ = new QPushButton("Send", this);
    sendButton_->setObjectName("btnSend");
    sendButton_->setDefault(true);
    navigationBar_ =
        sheetlook::navigationBar(this, cancelButton_, "New Message", sendButton_, device);
    root->addWidget(navigationBar_);
    setBarStyle(barStyle_);

    auto* content = new QVBoxLayout;
    const int margin = device.scaled(12);
    content->setContentsMargins(margin, margin, margin, margin);
    content->setSpacing(device.scaled(8));
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(device.scaled(8));
    form->setVerticalSpacing(device.scaled(6));
    toField_ = new QLineEdit(this);
    toField_->setObjectName("toField");
    toField_->setPlaceholderText("name@example.org");
    ccField_ = new QLineEdit(this);
    ccField_->setObjectName("ccField");
    subjectField_ = new QLineEdit(subject_, this);
    subjectField_->setObjectName("subjectField");
    // Each row puts a right-aligned caption in column 0 and its field in column 1.
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"To:", toField_}, {"Cc:", ccField_}, {"Subject:", subjectField_}};
    int row = 0;
    for (const auto& [text, field] : rows) {
        field->setMinimumHeight(device.scaled(34));
        form->addWidget(sheetlook::caption(text, field, this), row, 0, Qt::AlignRight);
        form->addWidget(field, row++, 1);
    }
    content->addLayout(form);

    bodyField_ = new QPlainTextEdit(this);
    bodyField_->setObjectName("bodyField");
    // The fields above are named by their captions; the body has none, so screen readers get one.
    bodyField_->setAccessibleName("Message");
    bodyField_->setPlainText(body_);
    content->addWidget(bodyField_, 1);

    attachmentLabel_ = new QLabel(this);
    attachmentLabel_->setObjectName("attachmentLabel");
    attachmentLabel_->setTextFormat(Qt::PlainText);
    // A long file name wraps rather than cutting the size off.
    attachmentLabel_->setWordWrap(true);
    content->addWidget(attachmentLabel_);
    // Fills the label for an attachment given before the view existed.
    if (!attachmentPath_.isEmpty())
        addAttachmentFile(attachmentPath_, attachmentType_, attachmentName_);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    // Permille, the same scale that progressed and the send's progress callback compute.
    progressBar_->setRange(0, 1000);
    progressBar_->hide();
    content->addWidget(progressBar_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    Announcer::makeLiveRegion(statusLabel_); // a failed send is heard where the focus is
    content->addWidget(statusLabel_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(device.scaled(8));
    saveButton_ = sheetlook::actionButton("Save", "btnSave", this);
    saveButton_->setToolTip("Save as a draft in " + draftsFolder());
    mailAppButton_ = sheetlook::actionButton("Open in mail app", "btnMailApp", this);
    // Offered only when no account is set up and a mail app answers; this runs the blocking
    // hasMailApp query while the view loads.
    mailAppButton_->setVisible(!MailSettings::hasAccount() && hasMailApp());
    auto* account = sheetlook::actionButton("Account…", "btnAccount", this);
    for (QPushButton* button : {saveButton_.data(), mailAppButton_.data(), account})
        button->setMinimumHeight(device.scaled(30));
    actions->addWidget(saveButton_);
    actions->addWidget(mailAppButton_);
    actions->addStretch(1);
    actions->addWidget(account);
    content->addLayout(actions);
    root->addLayout(content, 1);

    connect(cancelButton_, &QPushButton::clicked, this, &MailComposeViewController::cancel);
    connect(sendButton_, &QPushButton::clicked, this, &MailComposeViewController::send);
    connect(saveButton_, &QPushButton::clicked, this, &MailComposeViewController::save);
    connect(mailAppButton_, &QPushButton::clicked, this, &MailComposeViewController::openInMailApp);
    connect(account, &QPushButton::clicked, this, &MailComposeViewController::showAccountSettings);
    // Each keystroke in To or Cc parses both lists again, so the buttons and the address error
    // follow the typing.
    connect(toField_, &QLineEdit::textChanged, this, &MailComposeViewController::updateButtons);
    connect(ccField_, &QLineEdit::textChanged, this, &MailComposeViewController::updateButtons);
    updateButtons();
}

void MailComposeViewController::updateButtons() {
    // Called before loadView, it has no widgets to update.
    if (!toField_)
        return;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::string why;
    // The && stops at the first list that fails to parse, so why describes that list's problem and
    // Cc stays unparsed when To fails.
    const bool valid = mailheader::parseAddressList(toField_->text().toStdString(), &to, &why) &&
                       mailheader::parseAddressList(ccField_->text().toStdString(), &cc, &why);
    const bool account = MailSettings::hasAccount();
    // Send needs at least one To address and an account; Save accepts a valid but empty recipient
    // list, so a draft can have no recipients.
    sendButton_->setEnabled(!busy_ && valid && !to.empty() && account);
    sendButton_->setToolTip(account ? QString() : "Set up an e-mail account to send from here.");
    saveButton_->setEnabled(!busy_ && valid);
    mailAppButton_->setEnabled(!busy_);
    for (QWidget* field : {static_cast<QWidget*>(toField_), static_cast<QWidget*>(ccField_),
                           static_cast<QWidget*>(subjectField_), static_cast<QWidget*>(bodyField_)})
        field->setEnabled(!busy_);
    // While busy, the status keeps the "Sending…" or "Saving…" text that start set.
    if (busy_)
        return;
    // An address error comes first; with valid lists the last error from showError is shown again,
    // or nothing.
    if (!valid)
        statusLabel_->setText(QString::fromStdString(why));
    else
        statusLabel_->setText(errorText_);
}

void MailComposeViewController::showError(const QString& error) {
    // Kept so updateButtons can restore it after address edits have replaced the label's text.
    errorText_ = error;
    if (statusLabel_) {
        statusLabel_->setStyleSheet("color: #b00020;");
        if (error.isEmpty())
            statusLabel_->clear();
        else
            Announcer::announce(statusLabel_, error);
    }
}

bool MailComposeViewController::buildMessage(MailMessage* message, bool forSending,
                                             QString* error) {
    std::string why;
    if (!mailheader::parseAddressList(toField_->text().toStdString(), &message->to, &why) ||
        !mailheader::parseAddressList(ccField_->text().toStdString(), &message->cc, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    // Recipients are required only for sending; a draft may have none.
    if (forSending && message->to.empty()) {
        *error = "Add a recipient first.";
        return false;
    }
    // The sender comes from the saved account at the time the message is built.
    message->from.address = MailSettings::account().sender;
    message->subject = subjectField_->text().toStdString();
    message->body = bodyField_->toPlainText().toStdString();
    message->attachmentPath = attachmentPath_.toStdString();
    message->attachmentName = attachmentName_.toStdString();
    // Left as the new message has it when no type was given.
    if (!attachmentType_.isEmpty())
        message->attachmentType = attachmentType_.toStdString();
    return true;
}

void MailComposeViewController::cancel() {
    // A running send stops at its next progress report; its late result is then dropped by
    // jobFinished, because finish has set finished_.
    if (busy_)
        stop_->store(true);
    // Also after a failed send: the sheet has shown why, and the user chose not to retry.
    finish(MailComposeResult::Cancelled, QString());
}

void MailComposeViewController::save() {
    start(Job::Save);
}

void MailComposeViewController::send() {
    start(Job::Send);
}

void MailComposeViewController::start(Job job) {
    // Ignored while a job runs, after the sheet has finished, or before loadView has made the
    // fields.
    if (busy_ || finished_ || !toField_)
        return;
    // Shared so the background job owns the message for as long as it runs.
    auto message = std::make_shared<MailMessage>();
    QString error;
    if (!buildMessage(message.get(), job == Job::Send, &error)) {
        showError(error);
        return;
    }
    if (job == Job::Send && !MailSettings::hasAccount()) {
        showError("No e-mail account is set up.");
        return;
    }
    busy_ = true;
    // Clears any earlier stop request so the new job is not stopped at once.
    stop_->store(false);
    statusLabel_->setStyleSheet(QString());
    statusLabel_->setText(job == Job::Send ? "Sending…" : "Saving…");
    progressBar_->setValue(0);
    progressBar_->setVisible(job == Job::Send);
    updateButtons();

    // Read here and captured by value, so the job works on its own copy of these settings.
    const SmtpAccount account = MailSettings::account();
    const std::string command = MailSettings::passwordCommand().toStdString();
    std::string draft;
    if (job == Job::Save) {
        const QString folder = draftsFolder();
        // If the folder cannot be made, the write in the job fails and says why.
        QDir().mkpath(folder);
        const QString base = folder + "/" + draftName(subjectField_->text());
        QString path = base + ".eml";
        // An existing name gets a number: "<base>.eml", then "<base> (2).eml", then "<base>
        // (3).eml" and so on.
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = QString("%1 (%2).eml").arg(base).arg(n);
        draft = path.toStdString();
    }
    QPointer<MailComposeViewController> self(this);
    std::shared_ptr<std::atomic<bool>> stop = stop_;
    // Owned by the sheet: closing it (or quitting) stops the send and joins it.
    work_.run([self, stop, job, message, account, command,
               draft](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        RunLoop* main = RunLoop::main();
        // True once the sheet asks to stop or the background work itself is cancelled.
        const auto stopped = [&] { return stop->load() || cancelled.load(); };
        std::string why;
        bool ok = false;
        if (job == Job::Save) {
            ok = writeMessageFile(*message, draft, &why);
            // Cancelled while it was written: no draft the user did not keep.
            if (ok && stopped()) {
                std::remove(draft.c_str());
                ok = false;
            }
        } else if (Outcome<std::string> password = MailSettings::password(account, command)) {
            MessageSource source(*message);
            if (source.open(&why)) {
                // To and Cc together form the recipient list for the send.
                std::vector<std::string> to = addressesOf(message->to);
                for (const std::string& cc : addressesOf(message->cc))
                    to.push_back(cc);
                // -1 matches no permille, so the first report is always posted.
                int shown = -1;
                auto progress = [&](std::uint64_t sent, std::uint64_t total) {
                    // Posts only when the permille changes, so at most 1001 times per send: 512 of
                    // 2048 gives 250, and a total of 0 counts as 0.
                    const int permille = total == 0 ? 0 : static_cast<int>(sent * 1000 / total);
                    if (permille != shown && main != nullptr) {
                        shown = permille;
                        main->post([self, sent, total] {
                            if (self)
                                self->progressed(sent, total);
                        });
                    }
                    // Returning false is how the send learns that it should stop.
                    return !stopped();
                };
                ok = SmtpClient::send(account, *password, source, to, progress, &why);
            }
        } else {
            why = "No password for " + MailSettings::keyringAccount(account) +
                  (password.error().empty() ? std::string() : ": " + password.error());
        }
        // The result closure touches the sheet only if it still exists.
        return [self, job, ok, why, draft] {
            if (self)
                self->jobFinished(job, ok, QString::fromStdString(why),
                                  QString::fromStdString(draft));
        };
    });
}

void MailComposeViewController::progressed(std::uint64_t sent, std::uint64_t total) {
    // Progress that arrives after the job has ended, or a total of 0, leaves the bar alone.
    if (busy_ && progressBar_ && total > 0)
        progressBar_->setValue(static_cast<int>(sent * 1000 / total));
}

void MailComposeViewController::jobFinished(Job job, bool ok, const QString& error,
                                            const QString& draft) {
    // A result that arrives after cancel or another finish is ignored.
    if (!busy_ || finished_)
        return;
    busy_ = false;
    progressBar_->hide();
    if (ok) {
        // Recorded only for a draft that was written and kept.
        if (job == Job::Save)
            savedDraft_ = draft;
        finish(job == Job::Save ? MailComposeResult::Saved : MailComposeResult::Sent, QString());
        return;
    }
    // The user can fix the address or the account and try again, or cancel.
    showError(error);
    updateButtons();
}

void MailComposeViewController::openInMailApp() {
    if (busy_ || finished_)
        return;
    QStringList arguments{"--subject", subjectField_->text()};
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    // No error text is asked for; the lists are used as the parser leaves them.
    mailheader::parseAddressList(toField_->text().toStdString(), &to, nullptr);
    mailheader::parseAddressList(ccField_->text().toStdString(), &cc, nullptr);
    for (const MailAddress& address : cc)
        arguments << "--cc" << QString::fromStdString(address.address);
    if (!bodyField_->toPlainText().isEmpty())
        arguments << "--body" << bodyField_->toPlainText();
    if (!attachmentPath_.isEmpty())
        arguments << "--attach" << attachmentPath_;
    // The recipients as one mailto: URI, so an address starting with "-" is no option.
    if (!to.empty()) {
        QStringList encoded;
        for (const MailAddress& address : to)
            encoded << QString::fromLatin1(
                QByteArray::fromStdString(address.address).toPercentEncoding("@"));
        arguments << "mailto:" + encoded.join(',');
    }

    // Parented to the sheet so it goes away with it; the handlers free it with deleteLater once it
    // has ended.
    auto* process = new QProcess(this);
    busy_ = true;
    statusLabel_->setText("Opening the mail app…");
    updateButtons();
    QPointer<MailComposeViewController> self(this);
    connect(
        process, &QProcess::finished, this, [self, process](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (!self)
                return;
            self->busy_ = false;
            // Exit 0 means the app took the message, which is reported as Sent although the mail
            // app does the sending.
            if (status == QProcess::NormalExit && code == 0) {
                self->finish(MailComposeResult::Sent, QString());
                return;
            }
            self->showError(
                QString("The mail app could not take the message (xdg-email exit %1).").arg(code));
            self->updateButtons();
        });
    connect(process, &QProcess::errorOccurred, this, [self, process](QProcess::ProcessError error) {
        // Only a failed start is handled here: Qt emits no finished signal in that case, while
        // other errors still end in finished.
        if (error != QProcess::FailedToStart || !self)
            return;
        process->deleteLater();
        self->busy_ = false;
        self->showError("The mail app could not be started: " + process->errorString());
        self->updateButtons();
    });
    // If xdg-email cannot be found the path is empty, the start fails and errorOccurred reports
    // it.
    process->start(QStandardPaths::findExecutable("xdg-email"), arguments);
}

void MailComposeViewController::showAccountSettings() {
    if (busy_)
        return;
    // When the account form closes the buttons are refreshed, since Send depends on an account
    // existing.
    auto* settings = new MailAccountViewController;
    settings->onDone = [self = QPointer<MailComposeViewController>(this)] {
        if (self)
            self->updateButtons();
    };
    presentViewController(settings, true);
}

void MailComposeViewController::finish(MailComposeResult result, const QString& error) {
    // Reports the outcome once; the delegate, when set, takes over dismissing the sheet.
    if (finished_)
        return;
    finished_ = true;
    if (delegate_ != nullptr)
        delegate_->didFinishWithResult(this, result, error);
    else
        dismissViewControllerAnimated(true);
}

} // namespace tavrel
