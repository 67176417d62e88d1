// The memo list's export: the selected memo saved as a WAV, FLAC or Ogg Vorbis file where the
// user chooses. It converts on the main thread (only audio, backup and network work leave it),
// keeping the window alive through the progress dialog's updates.
#include "VoiceMemoListViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/soundfile/SoundFileConverter.h"
#include "platform/ui/AlertView.h"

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

void VoiceMemoListViewController::actionExport() {
    if (static_cast<unsigned>(m_nSelectedItem) >= cellInfoList.size()) {
        (new AlertView("Alert", "There is no selected item.", nullptr, "OK"))->show();
        return;
    }
    const std::string source = cellInfoList.at(static_cast<std::size_t>(m_nSelectedItem))->file();
    const QString baseName = QFileInfo(QString::fromStdString(source)).completeBaseName();
    QString filter = exportFilters().first();
    QString destination = QFileDialog::getSaveFileName(
        this, "Export Memo", QDir(exportFolder()).filePath(baseName + ".wav"),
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

    QProgressDialog progress(QString("Exporting %1…").arg(QFileInfo(destination).fileName()),
                             "Cancel", 0, 1000, this);
    progress.setWindowTitle("Export");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setValue(0);
    std::atomic<bool> cancel{false};
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    std::string error;
    const bool ok = SoundFileConverter::exportFile(
        source, destination.toStdString(), *format, overwrite, &error, &cancel,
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
    if (ok) {
        const QFileInfo written(destination);
        UserDefaults::standardUserDefaults().setObject(written.absolutePath(), kExportFolderKey);
        (new AlertView(
             "Export",
             QString("The memo was saved as %1 in %2.")
                 .arg(written.fileName(), QDir::toNativeSeparators(written.absolutePath())),
             nullptr, "OK"))
            ->show();
        return;
    }
    platformLogAt(tavrel::LogLevel::Warning, "Export failed: %s", error.c_str());
    (new AlertView("Notice", QString::fromStdString(error), nullptr, "OK"))->show();
}

} // namespace tavrel
