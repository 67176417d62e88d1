#include "MemoListSharing.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/mail/MailAccountViewController.h"
#include "platform/soundfile/SoundFileConverter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace tavrel {

namespace {

// Recipients expect a CAF recording to say so: a bare "cfg" type is not a MIME type at all.
constexpr const char* kMemoMimeType = "audio/x-caf";

// One filter per format, in the order of ExportFormat.
const QStringList& exportFilters() {
    static const QStringList filters{"WAV (*.wav)", "FLAC (*.flac)", "Ogg Vorbis (*.ogg)"};
    return filters;
}

// Where the last export went, so the next one starts there.
constexpr const char* kExportFolderKey = "exportFolder";

QString exportFolder() {
    const QString last = UserDefaults::standardUserDefaults().stringForKey(kExportFolderKey);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

} // namespace

MemoListSharing::MemoListSharing(ViewController* screen, MailComposeControllerDelegate* mail,
                                 AlertViewDelegate* alerts)
    : QObject(screen), screen_(screen), mail_(mail), alerts_(alerts) {}

void MemoListSharing::mail(const std::string& file) {
    const QString path = QString::fromStdString(file);
    const QString name = QFileInfo(path).fileName();
    if (!MailComposeViewController::canSendMail()) {
        // No account to send from yet: offer to set one up.
        noMailNotice_ = new AlertView("Alert", "Your device doesn't support this feature.", alerts_,
                                      "OK", {"E-mail account…"});
        noMailNotice_->show();
        return;
    }
    // The sheet reads the file only when the mail goes: check now that it still can.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        AlertView::showNotice("Alert",
                              QString("The recording %1 is missing or cannot be read, so it cannot "
                                      "be attached.")
                                  .arg(name.isEmpty() ? path : name));
        return;
    }
    auto* sheet = new MailComposeViewController;
    sheet->setMailComposeDelegate(mail_);
    sheet->setSubject("Tavrel");
    sheet->addAttachmentFile(path, kMemoMimeType, name);
    sheet->setMessageBody("", false);
    sheet->setBarStyle(0);
    screen_->presentModalViewController(sheet, true);
    // Esc is the sheet's Cancel.
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

void MemoListSharing::finished(MailComposeViewController* controller, MailComposeResult result) {
    switch (result) {
    case MailComposeResult::Saved:
        // Say where the draft went: nothing else would.
        if (controller != nullptr && !controller->savedDraft().isEmpty())
            AlertView::showNotice("Email",
                                  "The mail was saved as a draft: " + controller->savedDraft());
        break;
    case MailComposeResult::Cancelled:
    case MailComposeResult::Sent:
    case MailComposeResult::Failed:
        break;
    default:
        AlertView::showNotice("Email", "Sending Failed - Unknown Error :-(");
        break;
    }
    screen_->dismissModalViewControllerAnimated(true);
}

void MemoListSharing::openMailAccount() {
    auto* sheet = new MailAccountViewController;
    screen_->presentViewController(sheet, true);
    sheet->addKeyAction(Qt::Key_Escape, [sheet] { sheet->cancel(); });
}

bool MemoListSharing::didDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {
    if (alertView == nullptr || alertView != noMailNotice_)
        return false;
    noMailNotice_ = nullptr;
    if (buttonIndex == 1)
        openMailAccount();
    return true;
}

void MemoListSharing::exportMemo(const std::string& source) {
    const QString baseName = QFileInfo(QString::fromStdString(source)).completeBaseName();
    QString filter = exportFilters().first();
    QString destination = QFileDialog::getSaveFileName(
        screen_, "Export Memo", QDir(exportFolder()).filePath(baseName + ".wav"),
        exportFilters().join(";;"), &filter, QFileDialog::DontUseNativeDialog);
    if (destination.isEmpty())
        return;
    // The name's extension decides; a name without one takes the chosen filter's. The dialog
    // asked before replacing only the name it returned.
    std::optional<ExportFormat> format =
        SoundFileConverter::formatOfPath(destination.toStdString());
    bool overwrite = true;
    if (!format) {
        format = static_cast<ExportFormat>(std::max<qsizetype>(0, exportFilters().indexOf(filter)));
        destination += QString(".") + SoundFileConverter::extensionOf(*format);
        overwrite = false;
    }

    // Converted on the main thread (only audio, backup and network work leave it), the window
    // kept alive through the progress dialog's updates.
    QProgressDialog progress(QString("Exporting %1…").arg(QFileInfo(destination).fileName()),
                             "Cancel", 0, 1000, screen_);
    progress.setWindowTitle("Export");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setValue(0);
    std::atomic<bool> cancel{false};
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    const Outcome<> exported = SoundFileConverter::exportFile(
        source, destination.toStdString(), *format, overwrite, &cancel,
        [&progress](std::uint64_t done, std::uint64_t total) {
            if (total > 0)
                progress.setValue(
                    static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total));
            QCoreApplication::processEvents();
        });
    // Read before closing: closing the dialog counts as its Cancel.
    const bool cancelled = cancel.load();
    progress.close();
    if (cancelled)
        return;
    if (exported) {
        const QFileInfo written(destination);
        UserDefaults::standardUserDefaults().setObject(written.absolutePath(), kExportFolderKey);
        AlertView::showNotice("Export", QString("The memo was saved as %1 in %2.")
                                            .arg(written.fileName(),
                                                 QDir::toNativeSeparators(written.absolutePath())));
        return;
    }
    platformLogAt(LogLevel::Warning, "Export failed: %s", exported.error().c_str());
    AlertView::showNotice("Notice", QString::fromStdString(exported.error()));
}

} // namespace tavrel
