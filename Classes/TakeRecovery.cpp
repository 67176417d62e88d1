/*
 * Offers unfinished recordings back to the user at start-up, one alert at a time. offer gathers
 * the take file and every set-aside "unfinished-*.caf" in the temporary folder into the waiting_
 * queue. offerNext takes the next one into current_, mends its header and checks that it holds
 * audio: an unreadable one goes to the Trash with an OK notice, a readable one gets a No/Yes
 * question. clickedButtonAtIndex answers the current alert and then calls offerNext, so the queue
 * drains one button press at a time; currentIsBroken_ marks alerts that are notices only, whose
 * button just moves on.
 */
#include "TakeRecovery.h"

#include "DataManage/TakeFiler.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/CafWriter.h"
#include "platform/files/Folders.h"
#include "platform/files/Trash.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrel {

namespace {

// "%1" is filled with "*" to make the file pattern offer searches for.
const char* kAsideName = "unfinished-%1.caf";

QString temporaryFolder() {
    return QString::fromStdString(Folders::temporaryDirectory());
}

} // namespace

QString TakeRecovery::setAside(const QString& take) {
    return QFile::decodeName(
        QByteArray::fromStdString(TakeFiler::setAside(QFile::encodeName(take).toStdString())));
}

TakeRecovery::TakeRecovery(FileTake fileTake, QObject* parent)
    : QObject(parent), fileTake_(std::move(fileTake)) {}

// QPointer reads null if the alert was already deleted elsewhere, so only a still-live alert is
// deleted here.
TakeRecovery::~TakeRecovery() {
    if (alert_ != nullptr)
        delete alert_.data();
}

AlertView* TakeRecovery::alert() const {
    return alert_.data();
}

QString TakeRecovery::takeFilePath() {
    return QFile::decodeName(QByteArray::fromStdString(TakeFiler::takeFilePath()));
}

// Two checks: the file must open as CAF, and its header must count at least one audio packet. A
// failed open reports a zero-byte file differently from a non-empty unreadable one; on success any
// earlier reason is cleared.
bool TakeRecovery::isReadableTake(const QString& path, QString* reason) {
    auto fail = [reason](const QString& why) {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    CFURLRef url = CFURLCreateWithFileSystemPath(QFile::encodeName(path).toStdString(),
                                                 kCFURLPOSIXPathStyle, false);
    if (url == nullptr)
        return fail("no such file");
    AudioFileID file = nullptr;
    const OSStatus status =
        AudioFileOpenURL(url, kAudioFileReadPermission, kAudioFileCAFType, &file);
    CFRelease(url);
    if (status != 0) {
        const qint64 size = QFileInfo(path).size();
        return fail(
            size == 0
                ? QString("the file is empty")
                : QString("not a readable CAF file (status %1, %2 bytes)").arg(status).arg(size));
    }
    UInt64 packets = 0;
    UInt32 size = sizeof packets;
    const OSStatus countStatus =
        AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &size, &packets);
    AudioFileClose(file);
    if (countStatus != 0 || packets == 0)
        return fail("the file holds no audio");
    if (reason != nullptr)
        reason->clear();
    return true;
}

// Logs only when the repair returned 0 and actually changed the header; a failed repair is left
// for isReadableTake to catch.
void TakeRecovery::mendTake(const QString& path) {
    std::uint64_t packets = 0;
    bool changed = false;
    if (CafWriter::repairDataSize(QFile::encodeName(path).toStdString(), &packets, &changed) == 0 &&
        changed)
        platformLog("Mended %s: its header now counts all %llu packets in the file",
                    path.toUtf8().constData(), static_cast<unsigned long long>(packets));
}

// The take file is set aside first so it joins the queue under an aside name. The entries are
// sorted by modification time reversed, so the oldest is offered first. The current take and any
// already queued are skipped, so calling offer again while an alert is open adds only new files,
// and offerNext is not started twice.
bool TakeRecovery::offer() {
    if (QFileInfo::exists(takeFilePath()))
        setAside(takeFilePath());
    QDir folder(temporaryFolder());
    const QFileInfoList found = folder.entryInfoList({QString(kAsideName).arg("*")}, QDir::Files,
                                                     QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : found) {
        if (file.absoluteFilePath() != current_ && !waiting_.contains(file.absoluteFilePath()))
            waiting_ << file.absoluteFilePath();
    }
    // One that could not be set aside is still offered, from where it lies.
    if (QFileInfo::exists(takeFilePath()) && !waiting_.contains(takeFilePath()))
        waiting_ << takeFilePath();
    if (waiting_.isEmpty())
        return false;
    if (alert_ == nullptr)
        offerNext();
    return true;
}

void TakeRecovery::offerNext() {
    current_.clear();
    currentIsBroken_ = false;
    if (waiting_.isEmpty())
        return;
    current_ = waiting_.takeFirst();
    mendTake(current_);
    QString reason;
    if (!isReadableTake(current_, &reason)) {
        currentIsBroken_ = true;
        platformLogAt(tavrel::LogLevel::Warning,
                      "The unfinished recording %s cannot be read (%s); moving it to the Trash",
                      current_.toUtf8().constData(), reason.toUtf8().constData());
        moveToTrash(current_);
        showAlert("An unfinished recording could not be read, so it was moved to the Trash.",
                  {"OK"});
        return;
    }
    showAlert("Recover the unfinished recording?", {"No", "Yes"});
}

void TakeRecovery::showAlert(const QString& message, const QStringList& buttons) {
    // The first button gets index 0 and the rest follow in order, so "No" is 0 and "Yes" is 1 in
    // the question alert.
    alert_ = new AlertView("Notice", message, this, buttons.first(), buttons.mid(1));
    // Before anything else that wants to be said: a recording is at stake.
    alert_->setImportance(AlertView::kTakeImportance);
    alert_->show();
}

void TakeRecovery::moveToTrash(const QString& path) {
    std::string error;
    const std::string name = Trash::moveToTrash(QFile::encodeName(path).toStdString(), &error);
    if (name.empty())
        platformLogAt(tavrel::LogLevel::Warning, "Could not move %s to the Trash: %s",
                      path.toUtf8().constData(), error.c_str());
    else
        platformLog("Moved %s to the Trash as %s", path.toUtf8().constData(), name.c_str());
}

void TakeRecovery::clickedButtonAtIndex(AlertView* alertView, int buttonIndex) {
    // Answers from any alert other than the one now showing are ignored; alert_ is cleared before
    // acting so the next showAlert or offer starts fresh.
    if (alertView != alert_)
        return;
    alert_ = nullptr;
    if (current_.isEmpty() || currentIsBroken_) {
        offerNext();
        return;
    }
    if (buttonIndex == kYesButton) {
        // The memo is named and dated after the file's last write, not after the moment of
        // recovery.
        const QDateTime moment = QFileInfo(current_).lastModified();
        TakeFiling filing;
        if (fileTake_)
            filing = fileTake_(current_, moment);
        if (!filing.isInDocuments()) {
            // It stays where it is and is offered again at the next start.
            platformLogAt(tavrel::LogLevel::Warning, "Could not file the unfinished recording %s",
                          current_.toUtf8().constData());
            // Marking the take broken makes the OK press just move on, leaving the file where it
            // lies rather than trashing it.
            currentIsBroken_ = true;
            showAlert(!filing.message.isEmpty()
                          ? filing.message
                          : QString("The unfinished recording could not be filed; it will be "
                                    "offered again at the next start."),
                      {"OK"});
            return;
        }
        if (!filing.message.isEmpty()) {
            // Filed but not listed: say where it is before offering the next one.
            currentIsBroken_ = true;
            showAlert(filing.message, {"OK"});
            return;
        }
    } else {
        // Any answer other than Yes discards the take to the Trash.
        moveToTrash(current_);
    }
    offerNext();
}

} // namespace tavrel
