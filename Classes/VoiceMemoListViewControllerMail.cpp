// The memo list's mail side: the selected memo goes out as an attachment through the mail sheet,
// and the outgoing mail account is set up from here.
#include "VoiceMemoListViewController.h"

#include "platform/mail/MailAccountViewController.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/ui/AlertView.h"

#include <QFileInfo>

namespace tavrel {

namespace {

// Recipients expect a CAF recording to say so: a bare "cfg" type is not a MIME type at all.
constexpr const char* kMemoMimeType = "audio/x-caf";

void showAlert(const QString& title, const QString& message) {
    (new AlertView(title, message, nullptr, "OK"))->show();
}

} // namespace

void VoiceMemoListViewController::actionShare() {
    if (m_nSelectedItem == -1)
        showAlert("Alert", "There is no selected item.");
    saveToEmail();
}

void VoiceMemoListViewController::saveToEmail() {
    if (static_cast<unsigned>(m_nSelectedItem) >= cellInfoList.size())
        return;
    const std::shared_ptr<MemoCellInfo> info =
        cellInfoList.at(static_cast<std::size_t>(m_nSelectedItem));
    const QString path = QString::fromStdString(info->file());
    const QString name = QFileInfo(path).fileName();
    if (!MailComposeViewController::canSendMail()) {
        // No account to send from yet: offer to set one up.
        noMailNotice_ = new AlertView("Alert", "Your device doesn't support this feature.", this,
                                      "OK", {"E-mail account…"});
        noMailNotice_->show();
        return;
    }
    // The sheet reads the file only when the mail goes: check now that it still can.
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        showAlert("Alert", QString("The recording %1 is missing or cannot be read, so it cannot "
                                   "be attached.")
                               .arg(name.isEmpty() ? path : name));
        return;
    }
    auto* sheet = new MailComposeViewController;
    sheet->setMailComposeDelegate(this);
    sheet->setSubject("Tavrel");
    sheet->addAttachmentFile(path, kMemoMimeType, name);
    sheet->setMessageBody("", false);
    sheet->setBarStyle(0);
    presentModalViewController(sheet, true);
    // Esc is the sheet's Cancel.
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

void VoiceMemoListViewController::didFinishWithResult(MailComposeViewController* controller,
                                                      MailComposeResult result, const QString&) {
    switch (result) {
    case MailComposeResult::Saved:
        // Say where the draft went: nothing else would.
        if (controller != nullptr && !controller->savedDraft().isEmpty())
            showAlert("Email", "The mail was saved as a draft: " + controller->savedDraft());
        break;
    case MailComposeResult::Cancelled:
    case MailComposeResult::Sent:
    case MailComposeResult::Failed:
        break;
    default:
        showAlert("Email", "Sending Failed - Unknown Error :-(");
        break;
    }
    dismissModalViewControllerAnimated(true);
}

void VoiceMemoListViewController::actionMailAccount() {
    auto* sheet = new MailAccountViewController;
    presentViewController(sheet, true);
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

} // namespace tavrel
