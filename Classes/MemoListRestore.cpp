/*
 * Restores memos from the backup container into the library, for the memo list screen. startQuery
 * lists the container through a metadata query, and when gathering finishes or updates,
 * fileListReceived keeps the files' paths and stops the query; restore reads the query's results
 * again later, so the query object must still exist then. offerRestore prompts, and the prompt's
 * dismissal chooses a full replacement or a merge that fetches only the missing memos. restore
 * takes the app-wide restore session, fetches on a background worker while throttled progress
 * posts reach the screen's banner, then applies the result even if the screen has closed.
 */
#include "MemoListRestore.h"

#include "AppGlobals.h"
#include "backup/CloudCopies.h"
#include "backup/CloudRestore.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <QLabel>
#include <QWidget>

#include <atomic>

namespace tavrel {

namespace {

QString megabytes(std::uint64_t bytes) {
    // Decimal megabytes with one digit: 2,500,000 bytes show as 2.5.
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

} // namespace

// Parented to the screen, so it is deleted with it; alerts_ is the delegate handed to the alerts
// made here.
MemoListRestore::MemoListRestore(QWidget* screen, AlertViewDelegate* alerts)
    : QObject(screen), screen_(screen), alerts_(alerts) {}

MemoListRestore::~MemoListRestore() {
    endQuery();
}

void MemoListRestore::startQuery() {
    fileList_.clear();
    query_ = std::make_unique<MetadataQuery>();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name :
         {kMetadataQueryDidFinishGatheringNotification, kMetadataQueryDidUpdateNotification})
        queryObservers_.push_back(center.addObserver(
            name, query_.get(), [this](const Notification&) { fileListReceived(); }));
    query_->startQuery(CloudContainer::openLogged());
}

void MemoListRestore::endQuery() {
    for (NotificationCenter::ObserverId id : queryObservers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    queryObservers_.clear();
    query_.reset();
}

void MemoListRestore::fileListReceived() {
    fileList_.clear();
    if (query_ == nullptr)
        return;
    const std::vector<CloudDocuments::Entry> results = query_->results();
    // The query stops after the first result, so later updates stop arriving; each path is the
    // container's Documents folder plus the entry's name, or "/Documents/" plus the name when no
    // container URL is known.
    query_->disableUpdates();
    query_->stopQuery();
    platformLog("---------%d---------", static_cast<int>(results.size()));
    const std::optional<QString> container = CloudContainer::URLForUbiquityContainerIdentifier();
    const QString documents = container.value_or(QString()) + "/Documents/";
    for (const CloudDocuments::Entry& entry : results)
        fileList_ << documents + QString::fromStdString(entry.name);
}

QString MemoListRestore::noContainerMessage() {
    return "No backup place is set. Choose a folder or a WebDAV server under Backup… (☁) in the "
           "memo list.";
}

void MemoListRestore::offerRestore() {
    // A restore under way, a missing container and an empty listing each stop here with a notice;
    // only a non-empty listing gets the prompt.
    if (CloudRestore::isUnderWay()) {
        AlertView::showNotice("Notice", "A restore is under way.");
        return;
    }
    const std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    if (container == nullptr) {
        // Says how to set one, and offers to.
        noContainerNotice_ =
            new AlertView("Notice", noContainerMessage(), alerts_, "OK", {"Backup…"});
        noContainerNotice_->show();
        return;
    }
    const QString where = QString::fromStdString(container->describeToUser());
    if (fileList_.isEmpty()) {
        // A listing that failed is not an empty container: say what went wrong.
        const std::string error = query_ != nullptr ? query_->error() : std::string();
        AlertView::showNotice("Notice", error.empty()
                                            ? "Voicememos don't exist in " + where + "."
                                            : QString("The copies in %1 could not be listed: %2")
                                                  .arg(where, QString::fromStdString(error)));
        return;
    }
    // didDismissWithButtonIndex reads button 0 as replace and 2 as merge; Cancel only forgets the
    // prompt.
    restorePrompt_ = new AlertView("Notice",
                                   "Will you restore voicememos from " + where +
                                       "? OK replaces the memos here (they go to the Trash); \"" +
                                       kAddFromCloud + "\" keeps them and adds those missing.",
                                   alerts_, "OK", {"Cancel", kAddFromCloud});
    restorePrompt_->show();
}

// Returns true when the alert was one of this object's; the remembered pointer is cleared first,
// so a second dismissal of the same alert no longer matches.
bool MemoListRestore::didDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {
    if (alertView == nullptr)
        return false;
    if (alertView == noContainerNotice_) {
        noContainerNotice_ = nullptr;
        if (buttonIndex == 1 && onChooseContainer)
            onChooseContainer();
        return true;
    }
    if (alertView != restorePrompt_)
        return false;
    restorePrompt_ = nullptr;
    if (buttonIndex == 0)
        restore(false);
    else if (buttonIndex == 2)
        restore(true);
    return true;
}

void MemoListRestore::restore(bool merge) {
    std::shared_ptr<CloudDocuments> container = CloudContainer::openLogged();
    // Any one of the container, the query or the data manager missing ends the restore before it
    // starts.
    if (container == nullptr || query_ == nullptr || gDataManager == nullptr) {
        AlertView::showNotice("Notice", noContainerMessage());
        return;
    }
    const QString where = QString::fromStdString(container->describeToUser());
    // One restore at a time in the whole app; it remembers the library as it is now, so a
    // memo filed while the copies arrive is kept.
    Outcome<std::unique_ptr<CloudRestore::Session>> begun = CloudRestore::begin(*gDataManager);
    // begin fails while another restore holds the app-wide session, and its error text is shown as
    // the reason.
    if (!begun) {
        AlertView::showNotice(
            "Notice",
            QString("The restore cannot start: %1.").arg(QString::fromStdString(begun.error())));
        return;
    }
    std::shared_ptr<CloudRestore::Session> session = std::move(*begun);
    std::vector<CloudDocuments::Entry> files;
    // Only memo files from the listing are fetched; in a merge those the library already describes
    // are dropped, and with none left nothing starts.
    for (const CloudDocuments::Entry& file : query_->results())
        if (CloudCopies::isMemoFile(file.name))
            files.push_back(file);
    if (merge) {
        MemoCellList here;
        RecordLists::fillMemoList(here, MemoLibrary::kEveryMemo);
        files = CloudCopies::missingFrom(CloudCopies::describeAll(here), files);
        if (files.empty()) {
            AlertView::showNotice("Notice", "Every memo in " + where + " is here already.");
            return;
        }
    }
    restoring_ = true;
    if (onRestoreStarted)
        onRestoreStarted();
    std::uint64_t bytes = 0;
    for (const CloudDocuments::Entry& file : files)
        bytes += file.size;
    showProgress(0, files.size(), 0, bytes);

    // Fetching may take minutes: it runs on a worker, and the screen shows how far it got.
    struct Shared {
        // Progress crosses threads through atomics; posted lets at most one progress update wait
        // in the main loop, so a fast fetch cannot flood it, and the posted task clears it before
        // reading so the next report may post again.
        std::atomic<std::size_t> files{0}, filesTotal{0};
        std::atomic<std::uint64_t> bytes{0}, bytesTotal{0};
        std::atomic<bool> posted{false};
    };
    auto shared = std::make_shared<Shared>();
    QPointer<MemoListRestore> self(this);
    // Owned by the app, not the screen: the library changes even when the screen closed
    // meanwhile; quitting stops the fetch and nothing changes.
    libraryWork().run([container, files, shared, self, session, merge,
                       where](const std::atomic<bool>& cancelled) -> BackgroundWork::Result {
        // The container is given the work's cancel flag too, so a cancel can end a copy under way.
        container->setStopFlag(&cancelled);
        RunLoop* main = RunLoop::main();
        const CloudRestore::Fetched fetched = CloudRestore::fetchAll(
            *container, files, *session,
            [&](const CloudRestore::Progress& progress) {
                shared->files = progress.filesDone;
                shared->filesTotal = progress.filesTotal;
                shared->bytes = progress.bytesDone;
                shared->bytesTotal = progress.bytesTotal;
                if (main != nullptr && !shared->posted.exchange(true))
                    main->post([shared, self] {
                        shared->posted = false;
                        if (self != nullptr)
                            self->showProgress(shared->files, shared->filesTotal, shared->bytes,
                                               shared->bytesTotal);
                    });
            },
            &cancelled);
        // The returned function is the work's result and applies the fetch afterwards; it keeps
        // the session alive until it is reset below.
        return [fetched, self, session, merge, where]() mutable {
            // The library changes even when the screen closed meanwhile.
            QStringList failed;
            for (const auto& [name, reason] : fetched.failed)
                failed << QString("%1 (%2)").arg(QString::fromStdString(name),
                                                 QString::fromStdString(reason));
            const QString documents = QString::fromStdString(Folders::documentsDirectory());
            QString message;
            // A merge adds what arrived even when some files failed, while a replacement happens
            // only when every file arrived: with 3 of 10 failing, a merge adds 7 and names the 3,
            // and a replacement changes nothing and says 3 of 10.
            if (merge && gDataManager != nullptr) {
                // What arrived is added; what did not stays in the container for the next time.
                const int added = CloudRestore::addToLibrary(*gDataManager, documents.toStdString(),
                                                             *session, fetched.names);
                message = QString("Added %1 voicememos from %2.").arg(added).arg(where);
                if (!failed.isEmpty())
                    message += QString(" %1 could not be fetched: %2.")
                                   .arg(failed.size())
                                   .arg(failed.join(", "));
            } else if (!failed.isEmpty()) {
                message = QString("Nothing was restored: %1 of %2 files could not be fetched: "
                                  "%3. The memos on this device are unchanged.")
                              .arg(failed.size())
                              .arg(fetched.failed.size() + fetched.names.size())
                              .arg(failed.join(", "));
            } else if (gDataManager != nullptr) {
                CloudRestore::replaceLibrary(*gDataManager, documents.toStdString(), *session,
                                             fetched.names);
                message = "Downloaded successfully voicememos from " + where;
            }
            session.reset(); // the staging folder goes; the next restore may start
            if (self != nullptr)
                self->finish();
            AlertView::showNotice("Notice", message);
        };
    });
}

// Clears the restoring flag, hides the banner and lets the screen know through onRestoreEnded.
void MemoListRestore::finish() {
    restoring_ = false;
    if (progress_ != nullptr)
        progress_->hide();
    if (onRestoreEnded)
        onRestoreEnded();
}

void MemoListRestore::showProgress(std::size_t filesDone, std::size_t filesTotal,
                                   std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    // The banner is made once, 32 pixels tall across the top of progressArea or else the whole
    // screen; later calls only change its text.
    if (progress_ == nullptr) {
        progress_ = new QLabel(screen_);
        progress_->setObjectName("restoreProgress");
        progress_->setAlignment(Qt::AlignCenter);
        progress_->setStyleSheet(
            "background-color: rgba(43, 46, 53, 220); color: white; padding: 6px;");
        const QRect area =
            progressArea ? progressArea() : (screen_ != nullptr ? screen_->rect() : QRect());
        progress_->setGeometry(area.x(), area.y(), area.width(), 32);
    }
    // Reads as "Restoring 2 of 5 memos (1.2 of 6.0 MB)…".
    progress_->setText(QString("Restoring %1 of %2 memos (%3 of %4 MB)…")
                           .arg(filesDone)
                           .arg(filesTotal)
                           .arg(megabytes(bytesDone), megabytes(bytesTotal)));
    progress_->show();
    // Raised so it stays above widgets added to the screen since it was made.
    progress_->raise();
}

} // namespace tavrel
