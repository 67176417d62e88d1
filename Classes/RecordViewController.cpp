#include "RecordViewController.h"

#include "AppConfig.h"
#include "AppGlobals.h"

#include "DataManage/GameUtils.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ads/NetworkBannerView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <QFileInfo>
#include <QLayout>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tavrel {

namespace {
const char* kTakeFileName = "recordedFile.caf";

// Moves without ever replacing an existing file; within one file system, so a file the recorder
// still has open keeps receiving the end of the take.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without no-replace renames: a hard link refuses an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}
} // namespace

RecordViewController::RecordViewController(QWidget* parent) : ViewController(parent) {}

RecordViewController::~RecordViewController() = default;

void RecordViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    adView_ = outlet<AdBannerView>("adView");
    if (adView_ != nullptr)
        adView_->setDelegate(this);

    const bool tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
    const QSize size = tablet ? QSize(768, 90) : QSize(320, 50);
    QWidget* content =
        layout() != nullptr && layout()->count() > 0 ? layout()->itemAt(0)->widget() : nullptr;
    QWidget* host = content != nullptr ? content : this;
    const int viewHeight = content != nullptr ? content->minimumHeight() : height();
    bannerView_ = new NetworkBannerView(QRect(QPoint(0, viewHeight - size.height()), size), host);
    bannerView_->adUnitID = AppConfig::kAdPublisherIdentifier;
    bannerView_->rootViewController = this;
    bannerView_->show();
    bannerView_->raise();
    bannerView_->loadRequest();
}

void RecordViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
}

void RecordViewController::viewWillDisappear(bool animated) {
    platformLog("stoprecord");
    stopRecord();
    ViewController::viewWillDisappear(animated);
}

void RecordViewController::stopRecord() {}

QString RecordViewController::currentDate(const QDateTime& now) {
    return now.toString("yyyy_MM_dd");
}

QString RecordViewController::currentTime(const QDateTime& now) {
    return now.toString("HH:mm:ss");
}

QString RecordViewController::getUniqueFilePath(const QDateTime& now) const {
    const std::optional<std::string> checked =
        gDataManager != nullptr ? gDataManager->getCheckedLabel() : std::nullopt;
    QString label = checked ? QString::fromStdString(*checked) : QString("(null)");
    // The label names a file, never a folder: the memo stays directly in Documents.
    label.replace('/', '_');
    const QString name = QString("%1-%2-%3.caf").arg(label, currentDate(now), currentTime(now));
    return QString::fromStdString(Folders::join(Folders::documentsDirectory(), name.toStdString()));
}

bool RecordViewController::renameFile(const QString& destination) {
    const QString source = QString::fromStdString(Folders::temporaryDirectory()) + kTakeFileName;
    if (!QFileInfo::exists(source))
        platformLog("no file");
    Folders::ensureDirectory(Folders::documentsDirectory());
    if (!moveWithoutReplacing(QFile::encodeName(source), QFile::encodeName(destination))) {
        platformLog("ERROR Moving file: %s to %s", source.toUtf8().constData(),
                    destination.toUtf8().constData());
        return false;
    }
    return true;
}

void RecordViewController::actionMemoList() {
    const QDateTime now = clock();
    const QString date = currentDate(now);
    const QString time = currentTime(now);
    const QString path = getUniqueFilePath(now);
    if (renameFile(path) && gDataManager != nullptr) {
        MemoCellInfo info;
        info.setDate(date.toStdString());
        info.setTime(time.toStdString());
        info.setMemoLabel("None");
        info.setFile(path.toStdString());
        gDataManager->addCellInfo(&info);
        gCurrentLabel = info.memoLabel();
    }
    performSegueWithIdentifier("VoiceMemos", this);
}

void RecordViewController::bannerViewDidLoadAd(AdBannerView* banner) {
    banner->setVisible(true);
    platformLog("Has ad, showing");
}

void RecordViewController::didFailToReceiveAdWithError(AdBannerView* banner, const QString&) {
    banner->setVisible(false);
    platformLog("Has no ads, hiding");
}

void RecordViewController::uploadFile() {
    platformLog("timer");
}

} // namespace tavrel
